#include "core/cpu_caps.h"

#include "core/cpu.h"

namespace boot {
namespace {

struct {
  uint32_t flags[22];
  bool loaded;
} cpu_caps;

// A range of leaves is 0x10000 long. A "highest leaf" outside it is garbage.
bool range_has_leaf(uint32_t highest, uint32_t leaf) {
  return highest >= leaf && highest <= (leaf | 0xffff);
}

bool x87_present() {
  constexpr uint64_t trapping = cr0::x87_emulation | cr0::task_switched;
  if (const uint64_t cr0 = cpu::read_cr0(); cr0 & trapping) cpu::write_cr0(cr0 & ~trapping);

  constexpr uint16_t all_exceptions_masked = 0x3f;
  constexpr uint16_t infinity_control = bit(12);
  const auto [status, control] = cpu::reset_x87();
  return status == 0 &&
         (control & (infinity_control | all_exceptions_masked)) == all_exceptions_masked;
}

void cpu_caps_probe() {
  cpu_caps.loaded = true;
  uint32_t* flags = cpu_caps.flags;
  if (x87_present()) flags[cap_word::leaf1_edx] |= bit(static_cast<unsigned>(cpu_cap::x87));

  const uint32_t highest = cpu::cpuid_leaf(cpuid::highest_standard_leaf).eax;
  if (range_has_leaf(highest, cpuid::features)) {
    const auto features = cpu::cpuid_leaf(cpuid::features);
    flags[cap_word::leaf1_ecx] = features.ecx;
    flags[cap_word::leaf1_edx] = features.edx;
  }
  if (highest >= cpuid::structured_features) {
    flags[cap_word::leaf7_ecx] = cpu::cpuid_leaf(cpuid::structured_features).ecx;
  }
  if (range_has_leaf(cpu::cpuid_leaf(cpuid::highest_extended_leaf).eax, cpuid::extended_features)) {
    const auto features = cpu::cpuid_leaf(cpuid::extended_features);
    flags[cap_word::extended_ecx] = features.ecx;
    flags[cap_word::extended_edx] = features.edx;
  }
}

}  // namespace

bool cpu_has_cap(cpu_cap capability) {
  if (!cpu_caps.loaded) cpu_caps_probe();
  const auto index = static_cast<unsigned>(capability);
  return cpu_caps.flags[index / 32] & bit(index % 32);
}

bool cpu_has_five_level_paging() {
  constexpr uint32_t ecx_five_level_paging = bit(16);
  return cpu::cpuid_leaf(cpuid::highest_standard_leaf).eax >= cpuid::structured_features &&
         (cpu::cpuid_leaf(cpuid::structured_features).ecx & ecx_five_level_paging);
}

}  // namespace boot
