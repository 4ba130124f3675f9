// Port I/O through a table of operations, which a TDX guest replaces with calls to its host.
#pragma once

#include <stdint.h>

namespace boot {

using port_reader = uint8_t (*)(uint16_t port);
template <typename Value>
using port_writer = void (*)(Value value, uint16_t port);

struct port_operations {
  port_reader read_u8;
  port_writer<uint8_t> write_u8;
  port_writer<uint16_t> write_u16;
};

// The operations in force: the port instructions until something else is installed.
const port_operations& port_io();

// One by one, because the compiler might keep a whole table in static data.
void port_io_install(port_reader read_u8, port_writer<uint8_t> write_u8,
                     port_writer<uint16_t> write_u16);
void port_io_install_defaults();

}  // namespace boot
