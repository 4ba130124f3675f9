#include "firmware/paging.h"

#include "core/cpu.h"
#include "core/cpu_caps.h"
#include "core/memory.h"
#include "early/level_switch_template.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/options.h"
#include "firmware/protection.h"

namespace boot {
namespace {

// Below 4 GiB, because the switch passes through 32-bit mode.
struct level_switch_trampoline {
  uint8_t code[page_size];
  page_table top_table;
};

// The selectors that the switch code expects.
constexpr uint64_t efi_switch_gdt[] = {
    0,
    0x00cf9b000000ffff,  // 32-bit code
    0x00af9b000000ffff,  // 64-bit code
};

level_switch_trampoline* efi_la57_trampoline;

page_table* four_level_top_table(page_table& scratch) {
  page_table& level4 = table_named_by(current_top_table()[0]);
  if (address_of(&level4) <= highest_32bit_address) return &level4;
  memcpy(&scratch, &level4, sizeof(scratch));
  return &scratch;
}

}  // namespace

efi_status efi_setup_5level_paging() {
  if (!efi_is_64bit || !cpu_has_five_level_paging()) return efi_status::success;

  efi_pages pages;
  const efi_status status =
      efi_pages_alloc_below(sizeof(level_switch_trampoline), pages, highest_32bit_address);
  if (status.failed()) return status;
  efi_la57_trampoline =
      at<level_switch_trampoline>(efi_hand_to_kernel(handed_pages::switch_code, pages).start);

  constexpr uint8_t nop = 0x90;
  auto& code = efi_la57_trampoline->code;
  memset(code, nop, sizeof(code));
  level_switch_copy(code, sizeof(level_switch_template.code));
  efi_memory_range_protect(address_of(code), sizeof(code));
  return efi_status::success;
}

void efi_paging_mode_switch() {
  const bool has_five_levels = cpu::read_cr4() & cr4::five_level_paging;
  const bool wants_five_levels = !efi_options().efi_no5lvl;
  if (has_five_levels == wants_five_levels || !efi_la57_trampoline) return;

  page_table* top_table = &efi_la57_trampoline->top_table;
  if (wants_five_levels) {
    make_five_level_top_table(*top_table);
  } else {
    top_table = four_level_top_table(*top_table);
  }

  // No interrupt may arrive in 32-bit mode, nor later: the firmware's gates name a selector that
  // our descriptor table lacks. For the same reason no segment register may keep naming one.
  cpu::disable_interrupts();
  cpu::load_gdt({sizeof(efi_switch_gdt) - 1, address_of(efi_switch_gdt)});
  cpu::call_code(address_of(efi_la57_trampoline->code), address_of(top_table));
  efi_data_segments_clear();
}

}  // namespace boot
