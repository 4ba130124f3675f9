// Port input and output. Every access of the setup goes through one table.
#pragma once

#include <stdint.h>

namespace boot::realmode {

struct port_operations {
  uint8_t (*read_u8)(uint16_t port);
  void (*write_u8)(uint8_t value, uint16_t port);
  void (*write_u16)(uint16_t value, uint16_t port);
};

// Must come before any of the others.
void realmode_port_io_init();

uint8_t port_read(uint16_t port);
void port_write(uint16_t port, uint8_t value);
void port_write_word(uint16_t port, uint16_t value);

// About a microsecond, for devices that are slower than the bus.
void realmode_io_delay();

}  // namespace boot::realmode
