// The kernel's own page tables: its image at its virtual address, and physical memory at its own
// address as far as it has been asked for.
#pragma once

#include <stdint.h>

#include <span>

namespace quarn {

// Called at the physical address. Makes the tables and switches to them.
extern "C" void paging_start(uint64_t physical_start, uint64_t virtual_start);

const void* map_physical(uint64_t address, uint64_t size);

template <typename T>
std::span<const T> physical_array(uint64_t address, uint64_t count) {
  return {static_cast<const T*>(map_physical(address, count * sizeof(T))), count};
}

template <typename T>
const T& physical(uint64_t address) {
  return physical_array<T>(address, 1).front();
}

// The entry that maps the address in somebody else's tables, or 0.
uint64_t page_entry_in(uint64_t top_table, uint64_t address);

}  // namespace quarn
