// What the network layer and modules need of the machine. The kernel defines these, and so do the
// host tests, which lets the same layer run in both.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quarn {

inline constexpr size_t cache_line_size = 64;

// A block that starts on a cache line and shares none with another; null when memory is short.
void* memory_allocate(size_t size);
void memory_free(void* block);

unsigned processor_count();
unsigned current_processor();

// Never runs backwards. The unit is the machine's.
uint64_t clock_ticks();

// Stops the kernel because a caller has broken a rule of the interface.
[[noreturn]] void panic(const char* reason);

extern "C" {
void get_random_bytes(void* buffer, size_t size);

// Lets other work run.
void cond_resched();
}

}  // namespace quarn
