#include "early/page_table.h"

#include "core/cpu.h"
#include "early/sev/status.h"

namespace boot {
namespace {

// The move copies only initialised data, and this is set before the move.
[[gnu::section(".data")]] bool la57_active = false;

// The encryption bit is one of an entry's address bits.
uint64_t phys_addr_mask() { return (five_level_physical_limit - 1) & ~enc_mask; }

}  // namespace

page_table& table_named_by(uint64_t entry) {
  return *at<page_table>(align_down(entry & phys_addr_mask(), page_size));
}

page_table& current_top_table() { return table_named_by(cpu::read_cr3()); }

void make_five_level_top_table(page_table& table) {
  table = {};
  table[0] = address_of(&current_top_table()) | page::table_flags | page::user;
}

int paging_levels() { return la57_active ? 5 : 4; }
void paging_use_five_levels() { la57_active = true; }

}  // namespace boot
