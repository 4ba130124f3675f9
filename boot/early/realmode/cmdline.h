// Lookups in the kernel's command line. There is no quoting, and "--" ends nothing.
//
// Both answer -1 when there is no line, or when it lies beyond the reach of real mode.
#pragma once

#include <stdint.h>

#include "early/realmode/utility.h"

namespace boot::realmode {

// The value of the last "option=value", cut to fit and terminated. Returns its whole length, or -1
// when there is none.
int32_t realmode_cmdline_value(const char* option, span<char> buffer);

// The 1-based place of the first word that equals the option, or 0.
int32_t realmode_cmdline_word(const char* option);

// Without a line to look at, every word counts as given.
inline bool cmdline_has(const char* option) { return realmode_cmdline_word(option) != 0; }

}  // namespace boot::realmode
