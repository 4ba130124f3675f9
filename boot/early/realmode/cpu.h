// The setup's processor layer: everything that it does to the machine, apart from bios_call. The
// include path decides whether these are instructions or a simulation.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace boot::realmode {

inline constexpr uint32_t paragraph_size = 16;
inline constexpr uint32_t segment_size = 0x10000;

struct [[gnu::packed]] far_pointer {
  uint16_t offset;
  uint16_t segment;
};

constexpr uint32_t linear_address(far_pointer pointer) {
  return pointer.segment * paragraph_size + pointer.offset;
}

extern "C" {
[[noreturn]] void realmode_halt();
// Calls the far routine whose segment is the upper half of the argument.
void realmode_hook_call(uint32_t routine);
// Leaves real mode for good. Both addresses are linear.
[[noreturn]] void realmode_pm_enter(uint32_t entry, uint32_t record);
}

namespace cpu {

struct cpuid_result {
  uint32_t eax, ebx, ecx, edx;
};

struct fpu_words {
  uint16_t status, control;
};

struct [[gnu::packed]] table_pointer {
  uint16_t limit;
  uint32_t base;
};

bool has_cpuid();
cpuid_result cpuid(uint32_t leaf);  // Sub-leaf 0.
uint64_t read_msr(uint32_t msr);
void write_msr(uint32_t msr, uint64_t value);
uint32_t read_cr0();
void write_cr0(uint32_t value);
// Resets the FPU and stores its two words. Without an FPU they stay as they are.
void fpu_reset(fpu_words& words);
void pause();
void disable_interrupts();
void load_gdt(const table_pointer& table);
void load_idt(const table_pointer& table);

uint8_t in8(uint16_t port);
void out8(uint8_t value, uint16_t port);
void out16(uint16_t value, uint16_t port);

// The setup's own segment, which holds its code, data, heap and stack.
uint16_t setup_segment();
uint16_t setup_end_offset();
uint16_t stack_pointer();
void* near_pointer(uint16_t offset);
uint16_t near_offset(void* object);

// Other segments. An access must not cross the end of its segment, and may change fs.
uint16_t read_fs();
uint16_t read_gs();
template <typename T>
T far_read(far_pointer from);
template <typename T>
void far_write(far_pointer to, T value);

}  // namespace cpu
}  // namespace boot::realmode

#include "realmode_instructions.h"
