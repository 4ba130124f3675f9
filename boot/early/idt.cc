// The legacy road's interrupt table.

#include "core/cpu.h"
#include "early/exceptions.h"
#include "early/sev/ghcb.h"
#include "early/sev/status.h"

namespace boot {

// In exception_entry.S.
extern "C" void pf_entry(), nmi_entry(), vc_entry_early(), vc_entry_full();

namespace {

enum class vector { nmi = 2, page_fault = 14, vmm_communication = 29 };

struct gate {
  uint16_t handler_low;
  uint16_t selector;
  uint8_t stack_index;
  uint8_t attributes;
  uint16_t handler_middle;
  uint32_t handler_high;
  uint32_t reserved;
};
static_assert(sizeof(gate) == 16);

// It is first filled before the move.
[[gnu::section(".data")]] gate boot_idt[32] = {};

gate& gate_of(vector number) { return boot_idt[static_cast<int>(number)]; }

gate trap_gate(void (*entry)()) {
  constexpr uint16_t code64_selector = 0x10;
  constexpr uint8_t present_trap_gate = 0x8f;
  const uint64_t address = address_of(entry);
  return {.handler_low = static_cast<uint16_t>(address),
          .selector = code64_selector,
          .stack_index = 0,
          .attributes = present_trap_gate,
          .handler_middle = static_cast<uint16_t>(address >> 16),
          .handler_high = high_half(address),
          .reserved = 0};
}

void load_table() { cpu::load_idt({sizeof(boot_idt) - 1, address_of(boot_idt)}); }

}  // namespace

void idt_load_early() {
  gate_of(vector::vmm_communication) = trap_gate(vc_entry_early);
  load_table();
}

void idt_load_full() {
  gate_of(vector::page_fault) = trap_gate(pf_entry);
  gate_of(vector::nmi) = trap_gate(nmi_entry);
  // The early gate points into the image as it was loaded, so it goes in either case.
  const bool raises_vc = sev_status_word & sev_status::sev_es;
  gate_of(vector::vmm_communication) = raises_vc ? trap_gate(vc_entry_full) : gate{};
  load_table();
}

void idt_teardown() {
  ghcb_retire();
  cpu::load_idt({});
}

}  // namespace boot
