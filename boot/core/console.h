// The early console: a serial port and the VGA text screen. Only the legacy road sets it up. On
// the firmware road whatever is written here is dropped.
#pragma once

#include <stdint.h>

namespace boot {

// Chooses and programs the serial port that the "earlyprintk" or "console" option names.
void con_setup();

void con_write_text(const char* text);
void con_write_number(uint64_t value, unsigned base, int min_digits);

inline void con_write_hex64(uint64_t value) { con_write_number(value, 16, 16); }

}  // namespace boot
