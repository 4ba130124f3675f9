// Validating and comparing integers as text.
#include "test/integers.h"

#include <libintl.h>

#include <cctype>
#include <string_view>

#include "test/diagnostics.h"
#include "test/quote_slots.h"

namespace file_test {
namespace {

const char* skip_spaces(const char* text) {
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

const char* skip_digits(const char* text) {
  while (*text >= '0' && *text <= '9') ++text;
  return text;
}

// Each value has one form: there are no leading zeros, and zero has neither digits nor a sign.
struct decimal {
  bool negative;
  std::string_view digits;
};

decimal normalised(const char* number) {
  const bool minus = *number == '-';
  if (minus) ++number;
  while (*number == '0') ++number;
  const std::string_view digits(number, skip_digits(number));
  return {minus && !digits.empty(), digits};
}

std::strong_ordering compare_magnitudes(const decimal& left, const decimal& right) {
  if (left.digits.size() != right.digits.size()) return left.digits.size() <=> right.digits.size();
  return left.digits <=> right.digits;
}

}  // namespace

const char* find_int(const char* text) {
  const char* start = skip_spaces(text);
  const char* digits = *start == '+' || *start == '-' ? start + 1 : start;
  const char* end = skip_digits(digits);
  if (end == digits || *skip_spaces(end) != '\0') {
    test_syntax_error(gettext("invalid integer %s"), quote(text));
  }
  return *start == '-' ? start : digits;
}

std::strong_ordering compare_integers(const char* left, const char* right) {
  const decimal first = normalised(left);
  const decimal second = normalised(right);
  if (first.negative != second.negative) {
    return first.negative ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return first.negative ? compare_magnitudes(second, first) : compare_magnitudes(first, second);
}

}  // namespace file_test
