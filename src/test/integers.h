// Integer operands. They stay text throughout, so they may have any number of digits.
#pragma once

#include <compare>

namespace file_test {

// Checks that `text` is a decimal integer, with an optional sign and white space around it, and
// reports a syntax error if not. Returns its number text: from the '-', or else the first digit.
const char* find_int(const char* text);

// Orders two number texts by value. Each ends with its last digit.
std::strong_ordering compare_integers(const char* left, const char* right);

}  // namespace file_test
