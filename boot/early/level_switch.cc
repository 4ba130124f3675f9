#include "early/level_switch.h"

#include <algorithm>

#include "core/cmdline.h"
#include "core/cpu.h"
#include "core/cpu_caps.h"
#include "core/efi_tables.h"
#include "core/record.h"
#include "early/bios_data.h"
#include "early/ident_map.h"
#include "early/image_layout.h"
#include "early/level_switch_template.h"

namespace boot {
namespace {

// Borrowed from conventional memory, which is sure to lie below 4 GiB and to be mapped.
struct level_switch_trampoline {
  page_table top_table;
  uint8_t code[page_size];
};

level_switch_trampoline level_switch_save_area;

// The end of the conventional memory that the BIOS does not use itself.
uint64_t trampoline_limit(const boot_record& record) {
  constexpr uint64_t lowest_plausible = 0x20000, highest_plausible = 0x9f000;
  if (boot_efi_kind(record) != efi_kind::none) return highest_plausible;

  uint64_t limit = bios_base_memory_size();
  if (limit < lowest_plausible || limit > highest_plausible) limit = highest_plausible;
  const uint64_t ebda = bios_extended_data_address();
  if (ebda > lowest_plausible && ebda < limit) limit = ebda;
  return align_down(limit, page_size);
}

uint64_t find_trampoline_base(const boot_record& record) {
  constexpr uint64_t size = sizeof(level_switch_trampoline);
  const uint64_t limit = trampoline_limit(record);
  uint64_t base = limit - size;
  // The last entry that has room wins.
  for (const ram_map_entry& entry : ram_map_entries(record)) {
    if (entry.type != ram_type::usable || entry.address >= limit) continue;
    const uint64_t end = align_down(std::min(entry.address + entry.size, limit), page_size);
    if (end >= entry.address + size) base = end - size;
  }
  return base;
}

// Both tables lie in the copy, out of the way of the move.
void switch_levels(level_switch_trampoline& trampoline, uint64_t move_distance) {
  memset(&trampoline, 0, sizeof(trampoline));
  level_switch_copy(trampoline.code, sizeof(level_switch_template));
  page_table* new_top_table = at<page_table>(address_of(&level_switch_page) + move_distance);
  if (paging_levels() == 5) {
    make_five_level_top_table(trampoline.top_table);
  } else {
    new_top_table = &ident_map_before_move(move_distance);
    trampoline.top_table = *new_top_table;
  }
  cpu::call_code(address_of(trampoline.code), address_of(&trampoline.top_table));

  *new_top_table = trampoline.top_table;
  cpu::write_cr3(address_of(new_top_table));
}

}  // namespace

void paging_level_switch(boot_record* record, uint64_t move_distance) {
  boot_record_scrub_if_marked(*record);
  boot_record_ptr = record;

  const bool wants_five_levels = cmdline_word_pos("no5lvl") == 0 && cpu_has_five_level_paging();
  const bool has_five_levels = cpu::read_cr4() & cr4::five_level_paging;
  if (wants_five_levels) paging_use_five_levels();
  if (wants_five_levels == has_five_levels) return;

  const uint64_t trampoline_base = find_trampoline_base(*record);
  auto& trampoline = *at<level_switch_trampoline>(trampoline_base);
  level_switch_save_area = trampoline;
  switch_levels(trampoline, move_distance);
  trampoline = level_switch_save_area;
}

}  // namespace boot
