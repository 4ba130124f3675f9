// Messages on standard error, and the exits that go with them.
#include "test/diagnostics.h"

#include <fcntl.h>
#include <libintl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "test/exit_status.h"

namespace file_test {

int fatal_status = EXIT_FAILURE;
unsigned error_message_count = 0;
void (*error_print_progname)() = nullptr;
int error_one_per_line = 0;

namespace {

constexpr char support_domain[] = "dazuded";
constexpr size_t error_text_size = 1024;

// Earlier output belongs before the message. The exit handler reports after closing the stream,
// which must then be left alone.
void flush_stdout() {
  if (fcntl(STDOUT_FILENO, F_GETFL) >= 0) fflush(stdout);
}

void begin_message(const char* after_name) {
  flush_stdout();
  if (error_print_progname) {
    error_print_progname();
  } else {
    fprintf(stderr, "%s%s", program_invocation_short_name, after_name);
  }
}

void print_errno_message(int error_number) {
  char buffer[error_text_size];
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  fprintf(stderr, ": %s", text ? text : support_text("Unknown system error"));
}

[[gnu::format(printf, 3, 0)]] void error_tail(int status, int error_number, const char* format,
                                              va_list arguments) {
  vfprintf(stderr, format, arguments);
  ++error_message_count;
  if (error_number != 0) print_errno_message(error_number);
  fputc('\n', stderr);
  fflush(stderr);
  if (status != 0) exit(status);
}

// Remembers the place, and tells whether it differs from the one before.
bool enter_place(const char* file_name, unsigned line) {
  static const char* last_file_name = nullptr;
  static unsigned last_line = 0;
  const bool same_file = file_name == last_file_name ||
                         (file_name && last_file_name && strcmp(file_name, last_file_name) == 0);
  if (same_file && line == last_line) return false;
  last_file_name = file_name;
  last_line = line;
  return true;
}

// A syntax error is printed on a stack of its own: it may come at a depth of nesting that has left
// too little of the process's stack for the C library's formatting, which takes several KiB.
constexpr size_t message_stack_size = 64 * 1024;
alignas(16) char message_stack[message_stack_size];
ucontext_t message_context;
const char* syntax_error_format;
va_list* syntax_error_arguments;

[[noreturn]] void print_syntax_error() {
  verror(0, 0, syntax_error_format, *syntax_error_arguments);
  exit(status_error);
}

}  // namespace

const char* support_text(const char* msgid) { return dgettext(support_domain, msgid); }

void verror(int status, int error_number, const char* format, va_list arguments) {
  begin_message(": ");
  error_tail(status, error_number, format, arguments);
}

void error(int status, int error_number, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  verror(status, error_number, format, arguments);
  va_end(arguments);
}

void error_at_line(int status, int error_number, const char* file_name, unsigned line,
                   const char* format, ...) {
  if (error_one_per_line && !enter_place(file_name, line)) return;
  begin_message(":");
  if (file_name) {
    fprintf(stderr, "%s:%u: ", file_name, line);
  } else {
    fputc(' ', stderr);
  }
  va_list arguments;
  va_start(arguments, format);
  error_tail(status, error_number, format, arguments);
  va_end(arguments);
}

void test_syntax_error(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  syntax_error_format = format;
  syntax_error_arguments = &arguments;
  getcontext(&message_context);
  message_context.uc_stack = {.ss_sp = message_stack, .ss_flags = 0, .ss_size = message_stack_size};
  message_context.uc_link = nullptr;
  makecontext(&message_context, print_syntax_error, 0);
  setcontext(&message_context);
  abort();  // Only if the switch failed.
}

void xalloc_die() {
  error(fatal_status, 0, "%s", support_text("memory exhausted"));
  abort();
}

}  // namespace file_test
