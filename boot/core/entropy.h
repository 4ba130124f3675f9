// The entropy behind the kernel's random addresses, on both roads.
#pragma once

#include <stdint.h>

namespace boot {

// Mixes the boot record in use with the best source that the machine has. The purpose only tells
// the reader of a call what the value is for.
uint64_t kaslr_random_u64(const char* purpose);

}  // namespace boot
