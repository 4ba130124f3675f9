// The operators that test one file, descriptor or string.
#pragma once

namespace file_test {

// Consumes and evaluates the two-character dash word at the position and its operand.
bool unary_operator();

}  // namespace file_test
