// XPath's numbers are narrower than the C library's: no exponent, no plus sign, no locale.
#include "xpath_values.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace zerv::xpath {
namespace {

std::string_view skip(std::string_view text, const char* characters) {
  return text.substr(std::min(text.find_first_not_of(characters), text.size()));
}

size_t count_digits(std::string_view text) { return text.size() - skip(text, "0123456789").size(); }

double parse_number(std::string_view text) {
  text = skip_blanks(text);
  const size_t sign = text.starts_with('-') ? 1 : 0;
  const size_t size = number_size(text.substr(sign));
  if (!size || !skip_blanks(text.substr(sign + size)).empty()) return NAN;
  return g_ascii_strtod(std::string(text).c_str(), nullptr);
}

// Only literals and last() are ever formatted, so the number is never NaN.
std::string format_number(double number) {
  if (std::isinf(number)) return number < 0 ? "-Infinity" : "Infinity";
  if (number == 0) return "0";
  std::array<char, 400> digits;  // The smallest double has 324 decimal places.
  return {digits.data(),
          std::to_chars(digits.begin(), digits.end(), number, std::chars_format::fixed).ptr};
}

template <typename T>
bool either_is(const scalar& left, const scalar& right) {
  return std::holds_alternative<T>(left) || std::holds_alternative<T>(right);
}

bool are_equal(const scalar& left, const scalar& right) {
  if (either_is<bool>(left, right)) return to_boolean(left) == to_boolean(right);
  if (either_is<double>(left, right)) return to_number(left) == to_number(right);
  return left == right;
}

}  // namespace

std::string_view skip_blanks(std::string_view text) { return skip(text, " \t\r\n"); }

size_t number_size(std::string_view text) {
  const size_t whole = count_digits(text);
  if (!text.substr(whole).starts_with('.')) return whole;
  const size_t fraction = count_digits(text.substr(whole + 1));
  return whole || fraction ? whole + 1 + fraction : 0;
}

bool to_boolean(const scalar& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return !text->empty();
  if (const auto* number = std::get_if<double>(&value)) return *number != 0 && !std::isnan(*number);
  return std::get<bool>(value);
}

double to_number(const scalar& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return parse_number(*text);
  if (const auto* number = std::get_if<double>(&value)) return *number;
  return std::get<bool>(value) ? 1 : 0;
}

std::string_view to_string(const scalar& value, std::string& buffer) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return *text;
  if (const auto* number = std::get_if<double>(&value)) return buffer = format_number(*number);
  return std::get<bool>(value) ? "true" : "false";
}

bool compare(operation comparison, const scalar& left, const scalar& right) {
  switch (comparison) {
    case operation::equal: return are_equal(left, right);
    case operation::not_equal: return !are_equal(left, right);
    case operation::less: return to_number(left) < to_number(right);
    case operation::less_or_equal: return to_number(left) <= to_number(right);
    case operation::greater: return to_number(left) > to_number(right);
    default: return to_number(left) >= to_number(right);
  }
}

}  // namespace zerv::xpath
