// The command line as the kernel will read it: items "name" or "name=value", with double quotes
// protecting blanks, up to a bare "--". The items are cut out of a writable copy.
#pragma once

#include "core/text.h"

namespace boot {

struct param {
  const char* name;
  const char* value;  // Null without "=".

  bool is(const char* wanted) const { return str_equals(name, wanted); }
};

char* skip_blanks(char* text);

// Cuts the first item out of `args` and returns the rest.
char* split_param(char* args, param& item);

// Whether `item` is a whole element of the comma-separated list.
bool list_has_item(const char* list, const char* item);

// for (const param& item : params(copy))
class params {
 public:
  struct sentinel {};

  explicit params(char* text) : rest_(skip_blanks(text)) { ++*this; }

  params begin() const { return *this; }
  sentinel end() const { return {}; }
  bool operator!=(sentinel) const { return !ended_; }
  const param& operator*() const { return item_; }
  params& operator++();

 private:
  char* rest_;
  param item_{};
  bool ended_ = false;
};

}  // namespace boot
