// The registers of a VGA, for what its BIOS cannot do or tell.
#pragma once

#include <stdint.h>

namespace boot::realmode {

// Gives a 400-line text mode the timing of 480 lines.
void vga_use_480_lines();
// With that timing, shows only so many of them.
void vga_show_lines(uint16_t lines);

// Shows so many lines with whatever timing there is.
void vga_recompute_display_end(uint32_t lines);

// Whether the registers are those of a fresh text mode.
bool vga_shows_text();

}  // namespace boot::realmode
