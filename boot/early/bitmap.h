// Bitmaps of 64-bit words: bit i is bit i mod 64 of word i div 64.
#pragma once

#include <stdint.h>

namespace boot {

// The first such bit at or after `from`, or `size` when there is none.
uint64_t bitmap_next_set(const uint64_t* bitmap, uint64_t size, uint64_t from);
uint64_t bitmap_next_clear(const uint64_t* bitmap, uint64_t size, uint64_t from);

void bitmap_set_range(uint64_t* bitmap, uint32_t first, uint32_t count);
void bitmap_clear_range(uint64_t* bitmap, uint32_t first, uint32_t count);

}  // namespace boot
