// g_print() hides write errors, so the stream is asked after each call.
#include "output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void zv_tool_print_text(const char* text) {
  // g_print() copies what it prints, and converts it when the locale's character set is not UTF-8.
  // Pieces of this size keep both small. They end where a character begins.
  constexpr size_t piece_size = 64 * 1024;
  for (const char* rest = text; *rest;) {
    const char* end = rest + strnlen(rest, piece_size);
    while ((*end & 0xc0) == 0x80) ++end;
    g_print("%.*s", static_cast<int>(end - rest), rest);
    rest = end;
  }
  zv_tool_note_write_error();
}

void zv_tool_print_xml(const char* xml) {
  std::fputs(xml, stdout);
  zv_tool_note_write_error();
}

// At exit and not at the end of main(), because the option parser exits by itself after --help.
void zv_tool_check_output_at_exit() { std::atexit(zv_tool_check_output); }
