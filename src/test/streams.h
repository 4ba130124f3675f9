// Closing the standard streams, so that lost output never passes for success.
#pragma once

#include <cstdio>

namespace file_test {

// Returns 0, or -1 when output was lost. errno is then the cause, or 0 when that is not known.
int close_stream(FILE* stream);

// The exit handler: ends the process with fatal_status when output to either stream was lost.
void close_stdout();

}  // namespace file_test
