// A confidential guest must accept memory before it uses it.
#pragma once

#include <stdint.h>

namespace boot {

// Accepts [start, end) in whichever way the platform needs. Returns only on success.
void accept_memory_range(uint64_t start, uint64_t end);

}  // namespace boot
