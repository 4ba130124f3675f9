// The processor layer as the image has it. Include core/cpu.h, not this.
//
// Instructions that can raise #VC name memory as clobbered, because the handler uses memory.
#pragma once

namespace boot::cpu {

inline cpuid_result cpuid_leaf(uint32_t leaf, uint32_t subleaf) {
  cpuid_result result;
  asm volatile("cpuid"
               : "=a"(result.eax), "=b"(result.ebx), "=c"(result.ecx), "=d"(result.edx)
               : "a"(leaf), "c"(subleaf)
               : "memory");
  return result;
}

inline uint64_t read_msr(uint32_t msr) {
  uint32_t low, high;
  asm volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(msr) : "memory");
  return join_halves(low, high);
}

inline void write_msr(uint32_t msr, uint64_t value) {
  asm volatile("wrmsr" : : "c"(msr), "a"(low_half(value)), "d"(high_half(value)) : "memory");
}

inline uint64_t read_cr0() {
  uint64_t value;
  asm volatile("mov %%cr0, %0" : "=r"(value));
  return value;
}

inline void write_cr0(uint64_t value) { asm volatile("mov %0, %%cr0" : : "r"(value) : "memory"); }

inline uint64_t read_cr2() {
  uint64_t value;
  asm volatile("mov %%cr2, %0" : "=r"(value));
  return value;
}

inline uint64_t read_cr3() {
  uint64_t value;
  asm volatile("mov %%cr3, %0" : "=r"(value));
  return value;
}

inline void write_cr3(uint64_t value) { asm volatile("mov %0, %%cr3" : : "r"(value) : "memory"); }

inline uint64_t read_cr4() {
  uint64_t value;
  asm volatile("mov %%cr4, %0" : "=r"(value));
  return value;
}

inline uint64_t read_xcr0() {
  uint32_t low, high;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return join_halves(low, high);
}

inline void load_gdt(const table_pointer& table) {
  asm volatile("lgdt %0" : : "m"(table) : "memory");
}

inline void load_idt(const table_pointer& table) {
  asm volatile("lidt %0" : : "m"(table) : "memory");
}

inline bool interrupts_enabled() {
  uint64_t flags;
  asm volatile("pushfq; pop %0" : "=r"(flags));
  return flags & rflags::interrupts;
}

inline void disable_interrupts() { asm volatile("cli" : : : "memory"); }
inline void enable_interrupts() { asm volatile("sti" : : : "memory"); }

inline uint8_t in8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "d"(port) : "memory");
  return value;
}

inline void out8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "d"(port) : "memory");
}

inline void out16(uint16_t port, uint16_t value) {
  asm volatile("outw %0, %1" : : "a"(value), "d"(port) : "memory");
}

inline uint16_t read_bios_data_word(uint64_t address) {
  uint16_t value;
  asm volatile("movw (%1), %0" : "=r"(value) : "r"(address) : "memory");
  return value;
}

inline void memory_fence() { asm volatile("mfence" : : : "memory"); }

inline void flush_cache_line(uint64_t address) {
  asm volatile("clflush (%0)" : : "r"(address) : "memory");
}

inline bool rdrand(uint64_t& value) {
  bool valid;
  asm volatile("rdrand %0" : "=r"(value), "=@ccc"(valid));
  return valid;
}

inline uint64_t read_tsc() {
  uint32_t low, high;
  asm volatile("rdtsc" : "=a"(low), "=d"(high) : : "memory");
  return join_halves(low, high);
}

inline x87_state reset_x87() {
  x87_state state{UINT16_MAX, UINT16_MAX};
  asm volatile("fninit; fnstsw %0; fnstcw %1" : "+m"(state.status), "+m"(state.control));
  return state;
}

inline void vmgexit() { asm volatile("rep; vmmcall" : : : "memory"); }

inline service_registers vmgexit(service_registers registers) {
  register uint64_t r8 asm("r8") = registers.r8;
  register uint64_t r9 asm("r9") = registers.r9;
  asm volatile("rep; vmmcall"
               : "+a"(registers.rax), "+c"(registers.rcx), "+d"(registers.rdx), "+r"(r8), "+r"(r9)
               :
               : "memory");
  return {registers.rax, registers.rcx, registers.rdx, r8, r9};
}

inline constexpr uint32_t rmp_page_size_4k = 0;

inline pvalidate_result pvalidate(uint64_t page, bool validate) {
  pvalidate_result result;
  asm volatile("pvalidate"
               : "=a"(result.status), "=@ccc"(result.unchanged)
               : "a"(page), "c"(rmp_page_size_4k), "d"(uint32_t{validate})
               : "memory");
  return result;
}

inline uint32_t rmpadjust(uint64_t page, uint64_t attributes) {
  uint32_t status;
  asm volatile("rmpadjust"
               : "=a"(status)
               : "a"(page), "c"(uint64_t{rmp_page_size_4k}), "d"(attributes)
               : "memory");
  return status;
}

inline void pause() { asm volatile("pause"); }

inline void call_code(uint64_t address, uint64_t argument) {
  at<void(uint64_t)>(address)(argument);
}

inline void jump_to_kernel(uint64_t entry, uint64_t record) {
  asm volatile("jmp *%0" : : "r"(entry), "S"(record) : "memory");
  __builtin_unreachable();
}

inline void halt_forever() {
  for (;;) asm volatile("hlt" : : : "memory");
}

}  // namespace boot::cpu
