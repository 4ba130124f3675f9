// g_print() hides write errors, so the stream is asked after each call.
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "locale_text.h"

namespace {

int first_write_error;
// What the command said about its own failure, on standard output.
gchar* failure_message;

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
  if (failure_message) g_printerr("%s\n", failure_message);
  std::_Exit(EXIT_FAILURE);
}

// Any descriptor opened later, such as GLib's own, would take the number of a closed standard
// output, and receive the output. One that cannot be written holds the place instead, so that
// writing fails as it does on a closed descriptor.
void zv_tool_hold_closed_output() {
  if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  const int placeholder = open("/dev/null", O_RDONLY);
  if (placeholder >= 0 && placeholder != STDOUT_FILENO) {
    dup2(placeholder, STDOUT_FILENO);
    close(placeholder);
  }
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
  const char* charset = nullptr;
  const bool is_utf8 = g_get_console_charset(&charset);
  std::string converted;
  for (const char* rest = text; *rest;) {
    const char* end = rest + strnlen(rest, piece_size);
    while (zv_tool_is_continuation_byte(*end)) ++end;
    converted.clear();
    if (!is_utf8 &&
        zv_tool_to_charset({rest, static_cast<size_t>(end - rest)}, charset, converted)) {
      std::fputs(converted.c_str(), stdout);  // As g_print() does.
      std::fflush(stdout);
    } else {
      g_print("%.*s", static_cast<int>(end - rest), rest);
    }
    zv_tool_note_write_error();
    rest = end;
  }
}

void zv_tool_print_xml(const char* xml) {
  std::fputs(xml, stdout);
  zv_tool_note_write_error();
}

void zv_tool_keep_failure(const char* message) {
  g_free(failure_message);
  failure_message = g_strdup(message);
}

// At exit and not at the end of main(), because the option parser exits by itself after --help.
void zv_tool_watch_output() {
  zv_tool_hold_closed_output();
  std::atexit(zv_tool_check_output);
}
