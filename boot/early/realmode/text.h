// Reading text: comparisons and numbers.
#pragma once

#include <stdint.h>

namespace boot::realmode {

constexpr bool is_digit(char character) { return character >= '0' && character <= '9'; }

// 0 to 9 for digits, 10 to 35 for letters of either case.
inline constexpr uint32_t not_alphanumeric = 36;
uint32_t digit_value(char character);

bool text_equal(const char* a, const char* b);

// The take functions move `text` behind what they have read.
bool take_prefix(const char*& text, const char* prefix);

// No digits give 0. In any base, "0x" means hexadecimal and "0" octal.
inline constexpr uint32_t any_base = 0;
uint32_t take_number(const char*& text, uint32_t base);

}  // namespace boot::realmode
