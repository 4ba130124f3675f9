// The early console's serial port, an 8250-compatible UART.
#pragma once

#include <stdint.h>

namespace boot {

// Programs the UART for 8 data bits, no parity and one stop bit, and makes it the console's port.
void con_serial_setup(int32_t port, int32_t baud);
bool con_serial_active();

// The rate that a UART is programmed for, or the default rate when it is not programmed.
inline constexpr int32_t default_baud = 9600;
int32_t con_serial_current_baud(int32_t port);

void con_serial_putc(char character);

// Does nothing without a port. A line feed goes out behind a carriage return.
void con_serial_write(const char* text);

}  // namespace boot
