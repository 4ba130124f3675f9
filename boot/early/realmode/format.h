// Formatting into a buffer. There are no 64-bit or floating-point conversions.
#pragma once

#include <stdarg.h>

#include "early/realmode/utility.h"

namespace boot::realmode {

// The text is cut to fit the buffer, which must have room at least for the terminator. Both return
// the number of characters in front of that.
int realmode_vsprintf(span<char> buffer, const char* format, va_list arguments);
[[gnu::format(printf, 2, 3)]] int realmode_sprintf(span<char> buffer, const char* format, ...);

}  // namespace boot::realmode
