// The processor layer: all that the stub's C++ code does to the machine besides using memory. In
// the image each operation is the instruction itself; in host tests it is a simulated machine.
#pragma once

#include "core/address.h"

namespace boot {

namespace cr0 {
inline constexpr uint64_t x87_emulation = bit(2);
inline constexpr uint64_t task_switched = bit(3);
}  // namespace cr0

namespace cr4 {
inline constexpr uint64_t five_level_paging = bit(12);
inline constexpr uint64_t os_xsave = bit(18);
inline constexpr uint64_t protection_keys = bit(22);
}  // namespace cr4

namespace rflags {
inline constexpr uint64_t interrupts = bit(9);
inline constexpr uint64_t direction = bit(10);
}  // namespace rflags

namespace cpuid {
inline constexpr uint32_t highest_standard_leaf = 0;
inline constexpr uint32_t features = 1;
inline constexpr uint32_t structured_features = 7;
inline constexpr uint32_t highest_extended_leaf = 0x80000000;
inline constexpr uint32_t extended_features = 0x80000001;
}  // namespace cpuid

namespace cpu {

struct cpuid_result {
  uint32_t eax, ebx, ecx, edx;
};
cpuid_result cpuid_leaf(uint32_t leaf, uint32_t subleaf = 0);

// Registers.
uint64_t read_msr(uint32_t msr);
void write_msr(uint32_t msr, uint64_t value);
uint64_t read_cr0();
void write_cr0(uint64_t value);
uint64_t read_cr2();
uint64_t read_cr3();
void write_cr3(uint64_t value);
uint64_t read_cr4();
uint64_t read_xcr0();

// Descriptor tables.
struct [[gnu::packed]] table_pointer {
  uint16_t limit;
  uint64_t base;
};
void load_gdt(const table_pointer& table);
void load_idt(const table_pointer& table);

// Interrupts.
bool interrupts_enabled();
void disable_interrupts();
void enable_interrupts();

// Ports. A TDX guest may not use these: go through core/port_io.h.
uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
void out16(uint16_t port, uint16_t value);

// Memory.
uint16_t read_bios_data_word(uint64_t address);  // The first page, where pointers are not valid.
void memory_fence();
void flush_cache_line(uint64_t address);

// Sources of entropy.
bool rdrand(uint64_t& value);
uint64_t read_tsc();

// Initialises the x87 unit and reads it back. Without a unit both words are all ones.
struct x87_state {
  uint16_t status, control;
};
x87_state reset_x87();

// AMD SEV-ES and SEV-SNP. The page operations act on one 4 KiB page.
struct service_registers {
  uint64_t rax, rcx, rdx, r8, r9;
};
struct pvalidate_result {
  uint32_t status;
  bool unchanged;
};
void vmgexit();
service_registers vmgexit(service_registers registers);
pvalidate_result pvalidate(uint64_t page, bool validate);
uint32_t rmpadjust(uint64_t page, uint64_t attributes);

// Control.
void pause();
void call_code(uint64_t address, uint64_t argument);
[[noreturn]] void jump_to_kernel(uint64_t entry, uint64_t record);
[[noreturn]] void halt_forever();

}  // namespace cpu
}  // namespace boot

// Found in core/native for the image and in tests/sim/include for host tests.
#include "cpu_instructions.h"
