#include "core/heap.h"

namespace boot {
namespace {

constexpr uint64_t block_alignment = 8;

alignas(block_alignment) uint8_t boot_heap_area[boot_heap_size];

uint64_t boot_heap_start;  // 0: not placed yet.
uint64_t boot_heap_end;    // 0: no limit.
uint64_t boot_heap_next;   // 0: the start.
int32_t boot_heap_live;

}  // namespace

void boot_heap_place() {
  if (boot_heap_start) return;
  boot_heap_start = boot_heap_area_address();
  boot_heap_end = boot_heap_start + sizeof(boot_heap_area);
}

uint64_t boot_heap_area_address() { return address_of(boot_heap_area); }

void* boot_heap_alloc(int32_t size) {
  if (size < 0) return nullptr;
  const uint64_t block =
      align_up(boot_heap_next ? boot_heap_next : boot_heap_start, block_alignment);
  boot_heap_next = block + size;
  if (boot_heap_end && boot_heap_next >= boot_heap_end) return nullptr;
  ++boot_heap_live;
  return at(block);
}

void boot_heap_free([[maybe_unused]] void* block) {
  if (--boot_heap_live == 0) boot_heap_next = boot_heap_start;
}

}  // namespace boot
