// Closing the standard streams at exit.
#include "test/streams.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>

#include "test/diagnostics.h"

namespace file_test {

int close_stream(FILE* stream) {
  const bool pending = __fpending(stream) != 0;
  const bool failed_earlier = ferror(stream) != 0;
  const bool closed = fclose(stream) == 0;
  if (failed_earlier) {
    if (closed) errno = 0;  // Whatever it holds has nothing to do with that failure.
    return -1;
  }
  // Our caller may have closed the descriptor, which does no harm while nothing is written.
  return closed || (!pending && errno == EBADF) ? 0 : -1;
}

// An exit handler must not call exit() again, hence _exit().
void close_stdout() {
  if (close_stream(stdout) != 0) {
    const int cause = errno;
    error(0, cause, "%s", support_text("write error"));
    _exit(fatal_status);
  }
  if (close_stream(stderr) != 0) _exit(fatal_status);
}

}  // namespace file_test
