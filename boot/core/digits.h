// The digits of a number, for the formatter and the console.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace boot {

// Built from the least significant end. The value 0 has no digits until it is padded.
class digit_text {
 public:
  // Bases from 2 to 16; the letters are lower case.
  digit_text(uint64_t value, unsigned base);

  void pad_with_zeros(size_t min_digits);
  void make_upper_case();

  const char* c_str() const { return text_ + first_; }
  size_t size() const { return capacity - first_; }

 private:
  static constexpr size_t capacity = 64;  // Enough for any value in base 2.

  void prepend(unsigned digit);
  void prepend_decimal(uint64_t value);
  void fmt_put4_digits(uint32_t group);
  uint32_t fmt_split_10000(uint32_t sum);

  char text_[capacity + 1] = {};
  size_t first_ = capacity;
};

}  // namespace boot
