#include "early/realmode/text.h"

namespace boot::realmode {

uint32_t digit_value(char character) {
  if (is_digit(character)) return character - '0';
  if (character >= 'a' && character <= 'z') return character - 'a' + 10;
  if (character >= 'A' && character <= 'Z') return character - 'A' + 10;
  return not_alphanumeric;
}

bool text_equal(const char* a, const char* b) { return take_prefix(a, b) && !*a; }

bool take_prefix(const char*& text, const char* prefix) {
  const char* rest = text;
  while (*prefix) {
    if (*rest++ != *prefix++) return false;
  }
  text = rest;
  return true;
}

uint32_t take_number(const char*& text, uint32_t base) {
  if (base == any_base) {
    if (take_prefix(text, "0x") || take_prefix(text, "0X")) {
      base = 16;
    } else {
      base = *text == '0' ? 8 : 10;
    }
  }
  uint32_t value = 0;
  for (; digit_value(*text) < base; ++text) value = value * base + digit_value(*text);
  return value;
}

}  // namespace boot::realmode
