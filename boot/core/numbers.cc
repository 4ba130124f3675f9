#include "core/numbers.h"

#include "core/char_class.h"
#include "core/error.h"
#include "core/text.h"

namespace boot {
namespace {

struct number {
  uint64_t value = 0;
  const char* end = nullptr;
  bool has_digits = false;
  bool overflowed = false;
};

// Settles the base and steps over its prefix.
unsigned consume_base(const char*& text, unsigned base) {
  const bool hex_prefix = text[0] == '0' && to_lower(text[1]) == 'x';
  if (base == automatic_base) {
    if (text[0] != '0') return 10;
    base = hex_prefix && is_hex_digit(text[2]) ? 16 : 8;
  }
  if (base == 16 && hex_prefix) text += 2;
  return base;
}

number scan_number(const char* text, unsigned base) {
  base = consume_base(text, base);
  number result;
  for (; is_hex_digit(*text); ++text) {
    const unsigned digit = is_digit(*text) ? *text - '0' : to_lower(*text) - 'a' + 10;
    if (digit >= base) break;
    result.overflowed |= result.value > (UINT64_MAX - digit) / base;
    result.value = result.value * base + digit;
    result.has_digits = true;
  }
  result.end = text;
  return result;
}

}  // namespace

uint64_t parse_u64(const char* text, const char** end, unsigned base) {
  const number scanned = scan_number(text, base);
  if (end) *end = scanned.end;
  return scanned.value;
}

uint64_t parse_size(const char* text, const char** end) {
  static constexpr char suffixes[] = "kmgtpe";  // Each is 2^10 times the one before.
  uint64_t size = parse_u64(text, &text, automatic_base);
  if (const char* suffix = strchr(suffixes, to_lower(*text)); suffix && *suffix) {
    size <<= 10 * (suffix - suffixes + 1);
    ++text;
  }
  if (end) *end = text;
  return size;
}

int parse_u64_strict(const char* text, unsigned base, uint64_t& result) {
  consume_prefix(text, "+");
  number scanned = scan_number(text, base);
  if (scanned.overflowed) return error::out_of_range;
  consume_prefix(scanned.end, "\n");
  if (!scanned.has_digits || *scanned.end) return error::invalid_argument;
  result = scanned.value;
  return 0;
}

}  // namespace boot
