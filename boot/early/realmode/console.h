// The setup's output: to the BIOS screen, and to the serial port when there is one.
#pragma once

namespace boot::realmode {

// A line feed goes out behind a carriage return.
void realmode_putchar(char character);
extern "C" void realmode_puts(const char* text);

// Writes at most 1023 characters, and returns how many.
[[gnu::format(printf, 1, 2)]] int realmode_printf(const char* format, ...);

}  // namespace boot::realmode
