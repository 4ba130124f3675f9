#include "core/params.h"

#include "core/char_class.h"

namespace boot {

char* skip_blanks(char* text) {
  while (is_blank(*text)) ++text;
  return text;
}

char* split_param(char* args, param& item) {
  bool opened_by_quote = *args == '"';
  char* const name = opened_by_quote ? args + 1 : args;

  char* equals_sign = nullptr;
  char* end = name;
  for (bool in_quotes = opened_by_quote; *end && (in_quotes || !is_blank(*end)); ++end) {
    if (*end == '"') in_quotes = !in_quotes;
    if (*end == '=' && !equals_sign && end != name) equals_sign = end;
  }
  char* const rest = skip_blanks(end);

  item = {name, nullptr};
  if (equals_sign) {
    *equals_sign = '\0';
    item.value = equals_sign + 1;
    opened_by_quote |= consume_prefix(item.value, "\"");
  }
  if (opened_by_quote && end != name && end[-1] == '"') end[-1] = '\0';
  *end = '\0';
  return rest;
}

bool list_has_item(const char* list, const char* item) {
  while (*list) {
    const char* behind = list;
    if (consume_prefix(behind, item) && (*behind == ',' || *behind == '\0')) return true;
    list = strchr(list, ',');
    if (!list) break;
    ++list;
  }
  return false;
}

params& params::operator++() {
  ended_ = *rest_ == '\0';
  if (!ended_) {
    rest_ = split_param(rest_, item_);
    ended_ = item_.is("--") && !item_.value;
  }
  return *this;
}

}  // namespace boot
