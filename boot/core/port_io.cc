#include "core/port_io.h"

#include "core/cpu.h"

namespace boot {
namespace {

// Initialised data cannot hold addresses, so the table is filled on its first use. Code before the
// legacy road's image move may use it, and would find what the loader left in the zero-initialised
// data.
[[gnu::section(".data")]] port_operations port_io_table = {};

uint8_t port_read_u8(uint16_t port) { return cpu::in8(port); }
void port_write_u8(uint8_t value, uint16_t port) { cpu::out8(port, value); }
void port_write_u16(uint16_t value, uint16_t port) { cpu::out16(port, value); }

}  // namespace

const port_operations& port_io() {
  if (!port_io_table.read_u8) port_io_install_defaults();
  return port_io_table;
}

void port_io_install(port_reader read_u8, port_writer<uint8_t> write_u8,
                     port_writer<uint16_t> write_u16) {
  port_io_table = {read_u8, write_u8, write_u16};
}

void port_io_install_defaults() { port_io_install(port_read_u8, port_write_u8, port_write_u16); }

}  // namespace boot
