#include "early/realmode/console_options.h"

#include "early/realmode/cmdline.h"
#include "early/realmode/serial.h"
#include "early/realmode/text.h"

namespace boot::realmode {
namespace {

constexpr uint16_t first_serial_port = 0x3f8;
constexpr uint16_t second_serial_port = 0x2f8;

uint32_t take_baud(const char*& text) {
  const uint32_t baud = take_number(text, any_base);
  return baud ? baud : default_baud;
}

// "serial", "serial,0xPORT" or "[serial][,]ttySn". Returns 0 for anything else.
uint16_t take_earlyprintk_port(const char*& text) {
  const bool serial = take_prefix(text, "serial");
  const bool comma = take_prefix(text, ",");

  if (const char* rest = text; serial && comma && take_prefix(rest, "0x")) {
    const uint16_t port = take_number(rest, 16);
    if (!port) return first_serial_port;
    text = rest;
    return port;
  }
  if (take_prefix(text, "ttyS")) {
    const char number = *text;
    if (number) ++text;
    return number == '1' ? second_serial_port : first_serial_port;
  }
  return serial ? first_serial_port : 0;
}

void apply_earlyprintk() {
  char value[32];
  if (realmode_cmdline_value("earlyprintk", value) <= 0) return;
  const char* text = value;
  const uint16_t port = take_earlyprintk_port(text);
  take_prefix(text, ",");
  if (port) realmode_serial_init(port, take_baud(text));
}

void apply_console() {
  char value[64];
  if (realmode_cmdline_value("console", value) <= 0) return;
  const char* text = value;
  if (!take_prefix(text, "uart8250,io,") && !take_prefix(text, "uart,io,")) return;
  const uint16_t port = take_number(text, any_base);
  if (!port) return;
  realmode_serial_init(port, take_prefix(text, ",") ? take_baud(text) : serial_current_baud(port));
}

}  // namespace

void realmode_console_init() {
  apply_earlyprintk();
  if (!realmode_serial_base) apply_console();
}

}  // namespace boot::realmode
