#include "core/fatal.h"

#include "core/console.h"
#include "core/cpu.h"
#include "core/format.h"
#include "core/text.h"

namespace boot {

void stub_warn(const char* text) {
  con_write_text("\n\n");
  con_write_text(text);
  con_write_text("\n\n");
}

void stub_fatal(const char* text) {
  stub_warn(text);
  con_write_text(" -- System halted");
  cpu::halt_forever();
}

void stub_fatal_fmt(const char* format, ...) {
  static char text[1024];
  va_list arguments;
  va_start(arguments, format);
  boot::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);

  // The frame supplies the line breaks.
  const size_t length = strlen(text);
  if (length && text[length - 1] == '\n') text[length - 1] = '\0';
  stub_fatal(text);
}

}  // namespace boot
