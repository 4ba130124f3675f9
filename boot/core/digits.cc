#include "core/digits.h"

namespace boot {
namespace {

// Divisions by multiplication. The first is exact below 16,389, the second below 1,128,869,999.
constexpr uint32_t divide_by_10(uint32_t value) { return value * 0xccd >> 15; }
constexpr uint32_t divide_by_10000(uint32_t value) { return value * uint64_t{0x346dc5d7} >> 43; }

}  // namespace

digit_text::digit_text(uint64_t value, unsigned base) {
  if (base == 10) {
    prepend_decimal(value);
  } else {
    for (; value; value /= base) prepend(value % base);
  }
}

void digit_text::pad_with_zeros(size_t min_digits) {
  while (size() < min_digits && size() < capacity) prepend(0);
}

void digit_text::make_upper_case() {
  for (char& digit : text_) {
    if (digit >= 'a') digit -= 'a' - 'A';
  }
}

void digit_text::prepend(unsigned digit) { text_[--first_] = "0123456789abcdef"[digit]; }

// Avoids 64-bit division: it adds up the value's 16-bit quarters in base 10,000, where
//   2^16 = 6'5536,   2^32 = 42'9496'7296,   2^48 = 281'4749'7671'0656.
void digit_text::prepend_decimal(uint64_t value) {
  const auto quarter = [value](unsigned n) -> uint32_t { return value >> 16 * n & 0xffff; };
  const uint32_t d0 = quarter(0), d1 = quarter(1), d2 = quarter(2), d3 = quarter(3);

  uint32_t carry = fmt_split_10000(d0 + 5536 * d1 + 7296 * d2 + 656 * d3);
  carry = fmt_split_10000(carry + 6 * d1 + 9496 * d2 + 7671 * d3);
  carry = fmt_split_10000(carry + 42 * d2 + 4749 * d3);
  carry = fmt_split_10000(carry + 281 * d3);
  fmt_put4_digits(carry);

  while (text_[first_] == '0') ++first_;
}

void digit_text::fmt_put4_digits(uint32_t group) {
  for (int i = 0; i < 4; ++i) {
    const uint32_t rest = divide_by_10(group);
    prepend(group - 10 * rest);
    group = rest;
  }
}

// Writes the sum's lowest four digits and returns the carry.
uint32_t digit_text::fmt_split_10000(uint32_t sum) {
  const uint32_t carry = divide_by_10000(sum);
  fmt_put4_digits(sum - 10000 * carry);
  return carry;
}

}  // namespace boot
