#include "core/console.h"

#include "core/cmdline.h"
#include "core/digits.h"
#include "core/numbers.h"
#include "core/serial.h"
#include "core/text.h"
#include "core/vga.h"

namespace boot {
namespace {

constexpr int32_t serial_default_ports[] = {0x3f8, 0x2f8};

int32_t parse_baud(const char* text) {
  const auto baud = static_cast<int32_t>(parse_u64(text, nullptr, automatic_base));
  return baud ? baud : default_baud;
}

// Reads [serial][,][ttySn] or serial,0xPORT. Returns 0 when that names no port.
int32_t consume_earlyprintk_port(const char*& text) {
  const bool serial = consume_prefix(text, "serial");
  const bool comma = consume_prefix(text, ",");

  if (serial && comma && str_starts_with(text, "0x")) {
    const char* end;
    const auto port = static_cast<int32_t>(parse_u64(text, &end, 16));
    if (port) {
      text = end;
      return port;
    }
  } else if (consume_prefix(text, "ttyS")) {
    const bool second_port = *text == '1';
    if (*text) ++text;
    return serial_default_ports[second_port];
  }
  return serial ? serial_default_ports[0] : 0;
}

// earlyprintk=PORT[,BAUD]
void setup_from_earlyprintk_option() {
  char value[32];
  if (cmdline_value("earlyprintk", value) <= 0) return;
  const char* text = value;
  const int32_t port = consume_earlyprintk_port(text);
  consume_prefix(text, ",");
  if (port) con_serial_setup(port, parse_baud(text));
}

// console=uart[8250],io,PORT[,BAUD]
void setup_from_console_option() {
  char value[64];
  if (cmdline_value("console", value) <= 0) return;
  const char* text = value;
  if (!consume_prefix(text, "uart8250,io,") && !consume_prefix(text, "uart,io,")) return;
  const auto port = static_cast<int32_t>(parse_u64(text, &text, automatic_base));
  if (!port) return;
  const bool has_baud = consume_prefix(text, ",");
  con_serial_setup(port, has_baud ? parse_baud(text) : con_serial_current_baud(port));
}

}  // namespace

void con_setup() {
  setup_from_earlyprintk_option();
  if (!con_serial_active()) setup_from_console_option();
}

void con_write_text(const char* text) {
  con_serial_write(text);
  con_vga_write(text);
}

void con_write_number(uint64_t value, unsigned base, int min_digits) {
  digit_text digits(value, base);
  digits.pad_with_zeros(min_digits > 1 ? min_digits : 1);
  con_write_text(digits.c_str());
}

}  // namespace boot
