// The classes of the Latin-1 characters. The space class is what every option parser calls a blank.
#pragma once

#include <stdint.h>

#include <array>

namespace boot {

namespace char_class {
inline constexpr uint8_t upper = 0x01;
inline constexpr uint8_t lower = 0x02;
inline constexpr uint8_t digit = 0x04;
inline constexpr uint8_t control = 0x08;
inline constexpr uint8_t punctuation = 0x10;
inline constexpr uint8_t space = 0x20;
inline constexpr uint8_t hex_letter = 0x40;
inline constexpr uint8_t hard_space = 0x80;
}  // namespace char_class

extern const std::array<uint8_t, 256> char_class_table;

inline bool has_class(char character, uint8_t classes) {
  return char_class_table[static_cast<uint8_t>(character)] & classes;
}

inline bool is_blank(char character) { return has_class(character, char_class::space); }
inline bool is_digit(char character) { return has_class(character, char_class::digit); }

inline bool is_hex_digit(char character) {
  return has_class(character, char_class::digit | char_class::hex_letter);
}

inline char to_lower(char character) {
  return has_class(character, char_class::upper) ? character + ('a' - 'A') : character;
}

}  // namespace boot
