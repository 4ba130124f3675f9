// The processor's page tables. Level 1 maps 4 KiB pages; the top is level 4 or 5.
#pragma once

#include <array>

#include "core/address.h"

namespace boot {

using page_table = std::array<uint64_t, 512>;

// Bits of an entry.
namespace page {
inline constexpr uint64_t present = bit(0);
inline constexpr uint64_t writable = bit(1);
inline constexpr uint64_t user = bit(2);
inline constexpr uint64_t accessed = bit(5);
inline constexpr uint64_t dirty = bit(6);
inline constexpr uint64_t large = bit(7);  // At levels 2 and 3: maps memory, not a table.
inline constexpr uint64_t global = bit(8);
inline constexpr uint64_t stub_table = bit(58);  // The processor ignores it; the kernel reads it.

inline constexpr uint64_t table_flags = present | writable | accessed | dirty;
inline constexpr uint64_t leaf_flags = table_flags | large | global;
}  // namespace page

// The end of the physical memory that the kernel can address. An entry can name no more than the
// larger of the two.
inline constexpr uint64_t four_level_physical_limit = bit(46);
inline constexpr uint64_t five_level_physical_limit = bit(52);

// How much memory one entry of the level stands for.
constexpr uint64_t entry_span(int level) { return page_size << 9 * (level - 1); }

inline uint64_t& entry_for(page_table& table, int level, uint64_t address) {
  return table[address / entry_span(level) % table.size()];
}

// The table that an entry, or CR3, points to.
page_table& table_named_by(uint64_t entry);
page_table& current_top_table();

// Makes `table` a level-5 table whose only entry is the level-4 table in use.
void make_five_level_top_table(page_table& table);

// The number of levels that the legacy road has settled on: 4 until it chooses 5.
int paging_levels();
void paging_use_five_levels();

}  // namespace boot
