// The rules of UTF-16, the firmware's encoding, and of UTF-8, ours.
#pragma once

namespace boot::unicode {

inline constexpr char32_t replacement_character = 0xfffd;
inline constexpr char32_t first_supplementary = 0x10000;  // From here on UTF-16 needs a pair.
inline constexpr char32_t last_code_point = 0x10ffff;

inline constexpr char16_t first_high_surrogate = 0xd800;
inline constexpr char16_t first_low_surrogate = 0xdc00;
inline constexpr unsigned surrogate_bits = 10;

inline constexpr unsigned continuation_bits = 6;
inline constexpr unsigned continuation_tag = 0x80;
inline constexpr unsigned continuation_mask = (1 << continuation_bits) - 1;

constexpr bool is_high_surrogate(char32_t unit) {
  return unit >> surrogate_bits == first_high_surrogate >> surrogate_bits;
}
constexpr bool is_low_surrogate(char32_t unit) {
  return unit >> surrogate_bits == first_low_surrogate >> surrogate_bits;
}
constexpr bool is_surrogate(char32_t unit) {
  return is_high_surrogate(unit) || is_low_surrogate(unit);
}

constexpr char32_t join_surrogates(char16_t high, char16_t low) {
  return first_supplementary + ((high - first_high_surrogate) << surrogate_bits) +
         (low - first_low_surrogate);
}
constexpr char16_t high_surrogate(char32_t code_point) {
  return first_high_surrogate + ((code_point - first_supplementary) >> surrogate_bits);
}
constexpr char16_t low_surrogate(char32_t code_point) {
  return first_low_surrogate + code_point % (1 << surrogate_bits);
}

constexpr unsigned utf8_length(char32_t code_point) {
  return 1 + (code_point > 0x7f) + (code_point > 0x7ff) + (code_point > 0xffff);
}

}  // namespace boot::unicode

namespace boot {

// A UTF-16 unit in the firmware's memory, where a text may start at an odd address.
struct [[gnu::packed]] utf16_unit {
  char16_t value;

  constexpr operator char16_t() const { return value; }
};

}  // namespace boot
