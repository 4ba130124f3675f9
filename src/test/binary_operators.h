// The operators that stand between two strings, integers or files.
#pragma once

#include <string_view>

namespace file_test {

// "-l STRING" is an integer operand: the string's length in bytes.
constexpr std::string_view length_word = "-l";

enum class binary_code {
  none = -1,
  // Strings
  same_text,
  sorts_after,
  sorts_before,
  different_text,
  // Integers
  equal,
  greater_or_equal,
  greater,
  less_or_equal,
  less,
  not_equal,
  // Files
  same_file,
  newer,
  older,
};

binary_code binop(std::string_view word);

// Consumes and evaluates "LEFT OPERATOR RIGHT" at the position, or "-l LEFT OPERATOR RIGHT" when
// `left_is_length` is set. `code` is that of the operator, and not `none`.
bool binary_operator(bool left_is_length, binary_code code);

}  // namespace file_test
