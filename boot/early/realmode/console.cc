#include "early/realmode/console.h"

#include "early/realmode/bios.h"
#include "early/realmode/format.h"
#include "early/realmode/serial.h"

namespace boot::realmode {
namespace {

constexpr uint8_t teletype_output = 0x0e;
constexpr uint16_t page_0_light_grey = 0x0007;

// As large as the whole stack may be.
char printf_buffer[1024];

void send(char character) {
  bios_command(bios_service::video,
               {.ax = join_bytes(teletype_output, character), .bx = page_0_light_grey, .cx = 1});
  if (realmode_serial_base) serial_send(character);
}

}  // namespace

void realmode_putchar(char character) {
  if (character == '\n') send('\r');
  send(character);
}

void realmode_puts(const char* text) {
  while (*text) realmode_putchar(*text++);
}

int realmode_printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = realmode_vsprintf(printf_buffer, format, arguments);
  va_end(arguments);
  realmode_puts(printf_buffer);
  return length;
}

}  // namespace boot::realmode
