// The early console's VGA text screen. Its cursor lives in the boot record, so that the kernel
// goes on where the stub stopped.
#pragma once

#include "core/boot_record.h"

namespace boot {

void con_vga_setup(const screen_record& screen);
void con_vga_disable();

// Does nothing without a screen. Only characters are written; the attributes stay.
void con_vga_write(const char* text);

}  // namespace boot
