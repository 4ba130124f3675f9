// Bounded formatting with the conversions c, d, i, o, p, s, u, x and X and the qualifiers hh, h, l
// and ll. With "l", c and s take UTF-16 and write UTF-8. Any other conversion ends the output.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace boot {

// Both return the length of the whole output, also when the buffer holds only its beginning.
int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);
int snprintf(char* buffer, size_t size, const char* format, ...);

}  // namespace boot
