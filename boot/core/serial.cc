#include "core/serial.h"

#include <algorithm>

#include "core/cpu.h"
#include "core/port_io.h"

namespace boot {
namespace {

constexpr uint32_t baud_at_divisor_1 = 115200;

enum class uart_register : uint16_t {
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
using enum uart_register;

constexpr uint8_t line_8n1 = 0x03;
constexpr uint8_t line_divisor_latch = bit(7);
constexpr uint8_t modem_dtr_and_rts = 0x03;
constexpr uint8_t status_transmitter_empty = bit(5);

class uart {
 public:
  explicit uart(int32_t base) : base_(static_cast<uint16_t>(base)) {}

  uint8_t read(uart_register index) const { return port_io().read_u8(port(index)); }
  void write(uart_register index, uint8_t value) const { port_io().write_u8(value, port(index)); }

  // Returns the line control value from before.
  uint8_t open_divisor_latch() const {
    const uint8_t line = read(line_control);
    write(line_control, line | line_divisor_latch);
    return line;
  }

 private:
  uint16_t port(uart_register index) const { return base_ + static_cast<uint16_t>(index); }

  uint16_t base_;
};

// An 8250 has no defined behaviour with a divisor of 0, and its latch holds 16 bits. A rate is the
// low 32 bits of a number, so it is read unsigned.
uint16_t divisor_for(int32_t baud) {
  constexpr uint32_t highest_divisor = 0xffff;
  const auto rate = static_cast<uint32_t>(baud);
  const uint32_t divisor = rate ? baud_at_divisor_1 / rate : highest_divisor;
  return std::clamp<uint32_t>(divisor, 1, highest_divisor);
}

// Code before the legacy road's image move reads this, and finds what the loader left in the
// zero-initialised data.
[[gnu::section(".data")]] int32_t serial_port_base = 0;  // 0: no serial output.

}  // namespace

void con_serial_setup(int32_t port, int32_t baud) {
  const uint16_t divisor = divisor_for(baud);
  const uart device(port);
  device.write(line_control, line_8n1);
  device.write(interrupt_enable, 0);
  device.write(fifo_control, 0);
  device.write(modem_control, modem_dtr_and_rts);

  const uint8_t line = device.open_divisor_latch();
  device.write(divisor_low, divisor);
  device.write(divisor_high, divisor >> 8);
  device.write(line_control, line & ~line_divisor_latch);
  serial_port_base = port;
}

bool con_serial_active() { return serial_port_base != 0; }

int32_t con_serial_current_baud(int32_t port) {
  const uart device(port);
  const uint8_t line = device.open_divisor_latch();
  const uint8_t low = device.read(divisor_low);
  const uint8_t high = device.read(divisor_high);
  device.write(line_control, line);

  const int32_t divisor = high << 8 | low;
  return divisor ? baud_at_divisor_1 / divisor : default_baud;
}

void con_serial_putc(char character) {
  // A UART that never becomes ready must not stop the boot.
  constexpr int max_status_reads = 0xffff;
  const uart device(serial_port_base);
  for (int reads = 1; !(device.read(line_status) & status_transmitter_empty); ++reads) {
    if (reads == max_status_reads) break;
    cpu::pause();
  }
  device.write(transmit, character);
}

void con_serial_write(const char* text) {
  if (!con_serial_active()) return;
  for (; *text; ++text) {
    if (*text == '\n') con_serial_putc('\r');
    con_serial_putc(*text);
  }
}

}  // namespace boot
