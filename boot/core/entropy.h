// The entropy behind the kernel's random addresses, on both roads.
#pragma once

#include <stdint.h>

namespace boot {

// Mixes the boot record in use with the best source that the machine has. The purpose only tells
// the reader of a call what the value is for.
uint64_t kaslr_random_u64(const char* purpose);

// Its last step. A counter varies only in its low bits; this spreads them over the whole word.
uint64_t entropy_diffuse(uint64_t value);

}  // namespace boot
