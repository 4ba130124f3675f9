// The setup's processor layer as the image has it. Include early/realmode/cpu.h, not this.
#pragma once

extern "C" char setup_end[];

namespace boot::realmode::cpu {

// Only a processor with CPUID lets this flag be changed.
inline bool has_cpuid() {
  constexpr uint32_t id_flag = 1 << 21;
  uint32_t before, after;
  asm volatile("pushfl; popl %0" : "=r"(before));
  asm volatile("pushl %1; popfl; pushfl; popl %0" : "=r"(after) : "r"(before ^ id_flag) : "cc");
  asm volatile("pushl %0; popfl" : : "r"(before) : "cc");
  return (before ^ after) & id_flag;
}

inline cpuid_result cpuid(uint32_t leaf) {
  cpuid_result result;
  asm volatile("cpuid"
               : "=a"(result.eax), "=b"(result.ebx), "=c"(result.ecx), "=d"(result.edx)
               : "a"(leaf), "c"(0));
  return result;
}

inline uint64_t read_msr(uint32_t msr) {
  uint64_t value;
  asm volatile("rdmsr" : "=A"(value) : "c"(msr));
  return value;
}

inline void write_msr(uint32_t msr, uint64_t value) {
  asm volatile("wrmsr" : : "c"(msr), "A"(value));
}

inline uint32_t read_cr0() {
  uint32_t value;
  asm volatile("mov %%cr0, %0" : "=r"(value));
  return value;
}

inline void write_cr0(uint32_t value) { asm volatile("mov %0, %%cr0" : : "r"(value)); }

inline void fpu_reset(fpu_words& words) {
  asm volatile("fninit; fnstsw %0; fnstcw %1" : "+m"(words.status), "+m"(words.control));
}

inline void pause() { asm volatile("pause"); }
inline void disable_interrupts() { asm volatile("cli"); }
inline void load_gdt(const table_pointer& table) { asm volatile("lgdtl %0" : : "m"(table)); }
inline void load_idt(const table_pointer& table) { asm volatile("lidtl %0" : : "m"(table)); }

inline uint8_t in8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
  return value;
}

inline void out8(uint8_t value, uint16_t port) {
  asm volatile("outb %0, %1" : : "a"(value), "d"(port));
}

inline void out16(uint16_t value, uint16_t port) {
  asm volatile("outw %0, %1" : : "a"(value), "d"(port));
}

inline uint16_t setup_segment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

inline uint16_t setup_end_offset() { return near_offset(setup_end); }

inline uint16_t stack_pointer() {
  uint16_t offset;
  asm volatile("movw %%sp, %0" : "=r"(offset));
  return offset;
}

inline void* near_pointer(uint16_t offset) {
  auto* pointer = reinterpret_cast<void*>(offset);
  asm("" : "+r"(pointer));  // The compiler takes a small constant address for a mistake.
  return pointer;
}

inline uint16_t near_offset(void* object) { return reinterpret_cast<uintptr_t>(object); }

inline uint16_t read_fs() {
  uint16_t segment;
  asm volatile("movw %%fs, %0" : "=r"(segment));
  return segment;
}

inline uint16_t read_gs() {
  uint16_t segment;
  asm volatile("movw %%gs, %0" : "=r"(segment));
  return segment;
}

template <typename T>
T far_read(far_pointer from) {
  T value;
  asm volatile("movw %1, %%fs; mov %%fs:(%2), %0"
               : "=q"(value)
               : "r"(from.segment), "r"(uint32_t{from.offset})
               : "memory");
  return value;
}

template <typename T>
void far_write(far_pointer to, T value) {
  asm volatile("movw %1, %%fs; mov %0, %%fs:(%2)"
               :
               : "q"(value), "r"(to.segment), "r"(uint32_t{to.offset})
               : "memory");
}

}  // namespace boot::realmode::cpu
