// g_print() hides write errors, so the stream is asked after each call.
#include "output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

int first_write_error;

void zv_tool_note_write_error() {
  if (!first_write_error && std::ferror(stdout)) first_write_error = errno;
}

void zv_tool_check_output() {
  errno = 0;  // The reason is not known when only GLib's own printing failed.
  std::fflush(stdout);
  zv_tool_note_write_error();
  if (!std::ferror(stdout)) return;
  g_printerr("Failed to write the output%s%s\n", first_write_error ? ": " : "",
             first_write_error ? g_strerror(first_write_error) : "");
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

void zv_tool_print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  g_autofree char* text = g_strdup_vprintf(format, arguments);
  va_end(arguments);
  g_print("%s", text);
  zv_tool_note_write_error();
}

void zv_tool_print_xml(const char* xml) {
  std::fputs(xml, stdout);
  zv_tool_note_write_error();
}

// At exit and not at the end of main(), because the option parser exits by itself after --help.
void zv_tool_check_output_at_exit() { std::atexit(zv_tool_check_output); }
