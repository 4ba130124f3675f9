#include "kernel/paging.h"

#include <array>

#include "kernel/console.h"
#include "kernel/processor.h"

namespace quarn {

extern "C" [[gnu::visibility("hidden")]] const char kernel_start[], kernel_end[];

namespace {

using page_table = std::array<uint64_t, 512>;

constexpr uint64_t present = 1 << 0, writable = 1 << 1, large = 1 << 7;
constexpr uint64_t address_bits = 0x000ffffffffff000;
constexpr uint64_t large_page_size = 2 << 20;

// These pointers are made while the kernel runs at its physical address, and so are physical.
alignas(4096) page_table pool[64];
page_table *top_table, *next_free, *pool_end;

size_t index_at(int level, uint64_t address) { return (address >> (3 + 9 * level)) % 512; }

uint64_t new_table() {
  if (next_free == pool_end) {
    report("panic", "out of page tables");
    power_off();
  }
  return reinterpret_cast<uint64_t>(next_free++);
}

void map_large_page(uint64_t address, uint64_t frame) {
  page_table* table = top_table;
  for (int level = paging_levels(); level > 2; --level) {
    uint64_t& entry = (*table)[index_at(level, address)];
    if (!entry) entry = new_table() | present | writable;
    table = reinterpret_cast<page_table*>(entry & address_bits);
  }
  (*table)[index_at(2, address)] = frame | present | writable | large;
}

void map(uint64_t address, uint64_t frame, uint64_t size) {
  const uint64_t skew = frame % large_page_size;
  for (uint64_t offset = 0; offset < skew + size; offset += large_page_size) {
    map_large_page(address - skew + offset, frame - skew + offset);
  }
}

}  // namespace

void paging_start(uint64_t physical_start, uint64_t virtual_start) {
  next_free = std::begin(pool);
  pool_end = std::end(pool);
  top_table = next_free++;

  const uint64_t size = kernel_end - kernel_start;
  map(physical_start, physical_start, size);
  map(virtual_start, physical_start, size);
  write_cr3(reinterpret_cast<uint64_t>(top_table));
}

const void* map_physical(uint64_t address, uint64_t size) {
  map(address, address, size);
  return reinterpret_cast<const void*>(address);
}

uint64_t page_entry_in(uint64_t top_table_address, uint64_t address) {
  uint64_t entry = top_table_address;
  for (int level = paging_levels(); level > 0; --level) {
    entry = physical<page_table>(entry & address_bits)[index_at(level, address)];
    if (!(entry & present)) return 0;
    if (entry & large) break;
  }
  return entry;
}

}  // namespace quarn
