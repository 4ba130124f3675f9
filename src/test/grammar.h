// The grammar of expressions. Parsing and evaluating are one pass.
#pragma once

namespace file_test {

// Evaluates the next `nargs` words, of which there is at least one. Up to four are read by the
// rules that POSIX gives for their count, so that an operand may look like an operator. The
// position is left on the first word that cannot continue the expression.
bool posixtest(int nargs);

}  // namespace file_test
