#include "early/realmode/serial.h"

#include "early/realmode/cpu.h"
#include "early/realmode/port_io.h"

namespace boot::realmode {
namespace {

constexpr uint32_t baud_at_divisor_1 = 115200;

// Offsets from the UART's base port.
enum uart_register : uint16_t {
  transmit = 0,
  interrupt_enable = 1,
  fifo_control = 2,
  line_control = 3,
  modem_control = 4,
  line_status = 5,
  // While the divisor latch is open:
  divisor_low = 0,
  divisor_high = 1,
};

constexpr uint8_t line_8n1 = 0x03;
constexpr uint8_t line_divisor_latch = 1 << 7;
constexpr uint8_t modem_dtr_and_rts = 0x03;
constexpr uint8_t status_transmitter_empty = 1 << 5;

// Returns the line control value from before.
uint8_t open_divisor_latch(uint16_t port) {
  const uint8_t line = port_read(port + line_control);
  port_write(port + line_control, line | line_divisor_latch);
  return line;
}

// An 8250 has no defined behaviour with a divisor of 0, and its latch holds 16 bits.
uint16_t divisor_for(uint32_t baud) {
  constexpr uint32_t highest_divisor = 0xffff;
  const uint32_t divisor = baud ? baud_at_divisor_1 / baud : highest_divisor;
  if (divisor < 1) return 1;
  return divisor > highest_divisor ? highest_divisor : divisor;
}

}  // namespace

uint16_t realmode_serial_base;

void realmode_serial_init(uint16_t port, uint32_t baud) {
  port_write(port + line_control, line_8n1);
  port_write(port + interrupt_enable, 0);
  port_write(port + fifo_control, 0);
  port_write(port + modem_control, modem_dtr_and_rts);

  const uint16_t divisor = divisor_for(baud);
  const uint8_t line = open_divisor_latch(port);
  port_write(port + divisor_low, divisor);
  port_write(port + divisor_high, divisor >> 8);
  port_write(port + line_control, line & ~line_divisor_latch);
  realmode_serial_base = port;
}

uint32_t serial_current_baud(uint16_t port) {
  const uint8_t line = open_divisor_latch(port);
  const uint8_t low = port_read(port + divisor_low);
  const uint8_t high = port_read(port + divisor_high);
  port_write(port + line_control, line);

  const uint32_t divisor = high << 8 | low;
  return divisor ? baud_at_divisor_1 / divisor : default_baud;
}

void serial_send(char character) {
  // A UART that never becomes ready must not stop the boot.
  constexpr int max_status_reads = 0xffff;
  for (int reads = 0; reads < max_status_reads; ++reads) {
    if (port_read(realmode_serial_base + line_status) & status_transmitter_empty) break;
    cpu::pause();
  }
  port_write(realmode_serial_base + transmit, character);
}

}  // namespace boot::realmode
