// The name under which the program reports.
#pragma once

namespace file_test {

// Sets the C library's program_invocation_name and program_invocation_short_name. They point into
// `invoked_as`.
void name_program(char* invoked_as);

}  // namespace file_test
