// Copying, filling and comparing memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace boot {

// Warns about an overlap that a forward copy would garble, and then copies as memmove does.
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);

// 1 when any byte differs, else 0. It gives no order.
int mem_differs(const void* first, const void* second, size_t count);

// Modulo 256. A firmware table with a checksum sums to 0.
uint8_t byte_sum(const void* data, size_t count);

}  // namespace boot
