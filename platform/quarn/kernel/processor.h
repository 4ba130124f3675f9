// The processor's state at the kernel's entry, and the few instructions that the kernel needs.
#pragma once

#include <stdint.h>

namespace quarn {

struct [[gnu::packed]] table_register {
  uint16_t limit;
  uint64_t base;
  uint8_t padding[6];
};

// Filled by entry.S.
struct entry_state {
  uint64_t physical_start;  // Of the kernel.
  uint64_t record;
  uint64_t stack, flags;
  uint64_t cs, ds, es, fs, gs, ss;
  uint64_t cr0, cr3, cr4, efer;
  table_register gdt, idt;
};

inline int paging_levels() {
  constexpr uint64_t five_level_paging = 1 << 12;
  uint64_t cr4;
  asm volatile("mov %%cr4, %0" : "=r"(cr4));
  return cr4 & five_level_paging ? 5 : 4;
}

inline void write_cr3(uint64_t table) { asm volatile("mov %0, %%cr3" : : "r"(table) : "memory"); }

template <typename Value>
Value port_read(uint16_t port) {
  Value value;
  asm volatile("in %1, %0" : "=a"(value) : "d"(port));
  return value;
}

template <typename Value>
void port_write(uint16_t port, Value value) {
  asm volatile("out %0, %1" : : "a"(value), "d"(port));
}

[[noreturn]] inline void halt_forever() {
  for (;;) asm volatile("hlt");
}

}  // namespace quarn
