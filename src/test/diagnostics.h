// Messages on standard error. They work like the C library's error() family, whose names the
// namespace keeps apart from ours.
#pragma once

#include <cstdarg>

namespace file_test {

// The exit status after exhausted memory or a failed write.
extern int fatal_status;

extern unsigned error_message_count;
// When set, it is called in place of printing the program's name.
extern void (*error_print_progname)();
// When not 0, error_at_line() says nothing about the place that it has just reported.
extern int error_one_per_line;

// Translates a text of the support routines, which have a message domain of their own.
const char* support_text(const char* msgid);

// Print one line, which ends with the text of `error_number` unless that is 0. They exit with
// `status` unless that is 0.
[[gnu::format(printf, 3, 4)]] void error(int status, int error_number, const char* format, ...);
[[gnu::format(printf, 3, 0)]] void verror(int status, int error_number, const char* format,
                                          va_list arguments);
// `file_name` may be null. It is remembered, not copied, for error_one_per_line.
[[gnu::format(printf, 5, 6)]] void error_at_line(int status, int error_number,
                                                 const char* file_name, unsigned line,
                                                 const char* format, ...);

// Rejects the expression. The caller has translated `format`.
[[noreturn, gnu::format(printf, 1, 2)]] void test_syntax_error(const char* format, ...);

[[noreturn]] void xalloc_die();

}  // namespace file_test
