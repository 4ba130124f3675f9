// The setup's serial port, an 8250-compatible UART.
#pragma once

#include <stdint.h>

namespace boot::realmode {

inline constexpr uint32_t default_baud = 9600;

extern uint16_t realmode_serial_base;  // 0: no serial output.

// Programs the UART for 8 data bits, no parity and one stop bit, and makes it the console's port.
void realmode_serial_init(uint16_t port, uint32_t baud);

// The rate that a UART is programmed for, or the default rate when it is not programmed.
uint32_t serial_current_baud(uint16_t port);

void serial_send(char character);

}  // namespace boot::realmode
