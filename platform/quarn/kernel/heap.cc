#include "kernel/heap.h"

#include "quarn/services.h"

namespace quarn {
namespace {

struct alignas(cache_line_size) heap_line {
  uint8_t bytes[cache_line_size];
};

constexpr size_t line_count = 1024;

heap_line lines[line_count];
uint16_t block_lines[line_count];  // The length of the block that starts at each line, or 0.

}  // namespace

void* memory_allocate(size_t size) {
  if (size > sizeof(lines)) return nullptr;
  const size_t wanted = size ? (size + cache_line_size - 1) / cache_line_size : 1;
  for (size_t start = 0, end = 0; end < line_count;) {
    if (block_lines[end]) {
      start = end += block_lines[end];
    } else if (++end - start == wanted) {
      block_lines[start] = wanted;
      return &lines[start];
    }
  }
  return nullptr;
}

void memory_free(void* block) { block_lines[static_cast<heap_line*>(block) - lines] = 0; }

size_t heap_blocks_in_use() {
  size_t count = 0;
  for (const uint16_t length : block_lines) count += length != 0;
  return count;
}

}  // namespace quarn
