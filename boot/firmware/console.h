// Messages on the firmware's console. Only while boot services last.
#pragma once

#include <stdint.h>

// A format may begin with one of these. The message then gets the prefix "EFI stub: ", and appears
// only when its level is below the log level.
#define LEVEL_ERROR "\0013"
#define LEVEL_WARNING "\0014"
#define LEVEL_INFO "\0016"
#define LEVEL_DEBUG "\0017"

namespace boot {

enum class log_level : int32_t { quiet = 3, normal = 5, debug = 10 };

void efi_set_loglevel(log_level level);

// Takes the conversions of core/format.h. Returns the text's length, 0 when the log level hides
// it, or -1 when it had to be cut.
int efi_con_printf(const char* format, ...);

// Writes a UTF-8 text as it is: no level, no prefix, no limit.
void efi_con_puts(const char* text);

}  // namespace boot
