// The C library's names for our memory routines. The compiler and the zstd decoder call these.

#include "core/memory.h"

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
  return boot::memcpy(destination, source, count);
}

void* memmove(void* destination, const void* source, size_t count) {
  return boot::memmove(destination, source, count);
}

void* memset(void* destination, int value, size_t count) {
  return boot::memset(destination, value, count);
}

// The decoder names it for a dictionary that it has allocated, and ours never has one.
void free(void* /*block*/) {}
}
