// Stands in for the symbols that the image has from its assembly and its linker script.

#include "early/image_layout.h"
#include "early/sev/setup.h"
#include "early/tdx/tdcall.h"
#include "firmware/uefi/call.h"
#include "sim/machine.h"

// The simulated image is just its page-table pool, at a fixed place in the RAM.
asm(".globl image_start, head_page_tables, level_switch_page, image_end\n"
    "image_start = 0x5fe00000\n"
    "head_page_tables = image_start + 0x100000\n"
    "level_switch_page = head_page_tables + 32 * 0x1000\n"
    "image_end = level_switch_page + 0x1000");

namespace boot {

// Only their addresses matter: a test calls the handlers itself.
extern "C" {
void pf_entry() {}
void nmi_entry() {}
void vc_entry_early() {}
void vc_entry_full() {}
}

void sev_cbit_check64(page_table& top) {
  sim::machine::current().encryption_checked_table = address_of(&top);
}

uint64_t tdx_tdcall(tdx_leaf leaf, const tdx_call_args& args) {
  tdx_call_args passed{};
  passed.rcx = args.rcx, passed.rdx = args.rdx;
  passed.r8 = args.r8, passed.r9 = args.r9, passed.r10 = args.r10, passed.r11 = args.r11;
  return tdx_tdcall_all_regs(leaf, passed);
}

uint64_t tdx_tdcall_all_regs(tdx_leaf leaf, tdx_call_args& args) {
  return sim::required(sim::machine::current().on_tdcall, "TDCALL")(leaf, args);
}

uint32_t efi_mixed_call(uint32_t function, const uint32_t slots[efi_mixed_slot_count]) {
  return sim::required(sim::machine::current().on_mixed_call, "32-bit call")(function, slots);
}

}  // namespace boot
