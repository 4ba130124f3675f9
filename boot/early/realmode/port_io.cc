#include "early/realmode/port_io.h"

#include "early/realmode/cpu.h"

namespace boot::realmode {
namespace {

constexpr uint16_t delay_port = 0x80;

port_operations realmode_port_io_table;

uint8_t realmode_io_in8(uint16_t port) { return cpu::in8(port); }
void realmode_io_out8(uint8_t value, uint16_t port) { cpu::out8(value, port); }
void realmode_io_out16(uint16_t value, uint16_t port) { cpu::out16(value, port); }

}  // namespace

void realmode_port_io_init() {
  realmode_port_io_table = {realmode_io_in8, realmode_io_out8, realmode_io_out16};
}

uint8_t port_read(uint16_t port) { return realmode_port_io_table.read_u8(port); }
void port_write(uint16_t port, uint8_t value) { realmode_port_io_table.write_u8(value, port); }
void port_write_word(uint16_t port, uint16_t value) {
  realmode_port_io_table.write_u16(value, port);
}

void realmode_io_delay() { port_write(delay_port, 0); }

}  // namespace boot::realmode
