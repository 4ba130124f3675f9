// Taking texts apart without the members of string_view that can throw.
#pragma once

#include <string_view>

namespace quarn {

// Removes `prefix` from the front of `text` if it is there.
constexpr bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (text.size() < prefix.size() || std::string_view(text.data(), prefix.size()) != prefix) {
    return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

// Removes and returns all before the first separator, and removes that too.
template <typename Predicate>
constexpr std::string_view take_field(std::string_view& text, Predicate is_separator) {
  size_t length = 0;
  while (length < text.size() && !is_separator(text[length])) ++length;
  const std::string_view field(text.data(), length);
  text.remove_prefix(length < text.size() ? length + 1 : length);
  return field;
}

constexpr std::string_view take_field(std::string_view& text, char separator) {
  return take_field(text, [separator](char c) { return c == separator; });
}

}  // namespace quarn
