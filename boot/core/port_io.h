// Port I/O through a table of operations, which a TDX guest replaces with calls to its host.
#pragma once

#include <stdint.h>

namespace boot {

struct port_operations {
  uint8_t (*read_u8)(uint16_t port);
  void (*write_u8)(uint8_t value, uint16_t port);
  void (*write_u16)(uint16_t value, uint16_t port);
};

// The operations in force: the port instructions until something else is installed.
const port_operations& port_io();

void port_io_install(const port_operations& operations);
void port_io_install_defaults();

}  // namespace boot
