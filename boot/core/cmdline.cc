#include "core/cmdline.h"

#include "core/address.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/record.h"
#include "core/text.h"

namespace boot {
namespace {

using word = std::span<const char>;

class word_scanner {
 public:
  // A line without a terminator ends with the real-mode segment that it starts in.
  explicit word_scanner(const char* line)
      : next_(line), bound_(at<const char>(align_down(address_of(line), 16) + 64 * kib)) {}

  // An empty word is the end of the line.
  word next() {
    while (!at_end() && at_separator()) ++next_;
    const char* start = next_;
    while (!at_end() && !at_separator()) ++next_;
    return {start, next_};
  }

 private:
  bool at_end() const { return next_ == bound_ || *next_ == '\0'; }
  bool at_separator() const { return static_cast<uint8_t>(*next_) <= ' '; }

  const char* next_;
  const char* bound_;
};

void copy_terminated(word value, std::span<char> buffer) {
  if (buffer.empty()) return;
  const size_t length = value.size() < buffer.size() ? value.size() : buffer.size() - 1;
  memcpy(buffer.data(), value.data(), length);
  buffer[length] = '\0';
}

}  // namespace

int cmdline_value_at(const char* line, const char* name, std::span<char> buffer) {
  if (!line) return error::failed;
  const size_t name_length = strlen(name);
  word value;
  word_scanner words(line);
  for (word item = words.next(); !item.empty(); item = words.next()) {
    if (item.size() > name_length && item[name_length] == '=' &&
        !mem_differs(item.data(), name, name_length)) {
      value = item.subspan(name_length + 1);
    }
  }
  copy_terminated(value, buffer);
  return value.data() ? static_cast<int>(value.size()) : error::failed;
}

int cmdline_word_pos_at(const char* line, const char* word) {
  if (!line) return error::failed;
  const size_t length = strlen(word);
  word_scanner words(line);
  for (auto item = words.next(); !item.empty(); item = words.next()) {
    if (item.size() == length && !mem_differs(item.data(), word, length)) {
      return static_cast<int>(item.data() - line) + 1;
    }
  }
  return 0;
}

uint64_t cmdline_address() { return command_line_address(*boot_record_ptr); }

int cmdline_value(const char* name, std::span<char> buffer) {
  return cmdline_value_at(at<const char>(cmdline_address()), name, buffer);
}

int cmdline_word_pos(const char* word) {
  return cmdline_word_pos_at(at<const char>(cmdline_address()), word);
}

}  // namespace boot
