#include "early/realmode/cpu_probe.h"

#include "early/realmode/cpu.h"

namespace boot::realmode {
namespace {

constexpr uint32_t cr0_emulate_fpu = 1 << 2;
constexpr uint32_t cr0_task_switched = 1 << 3;

constexpr uint32_t vendor_leaf = 0;
constexpr uint32_t structured_features_leaf = 7;
constexpr uint32_t highest_extended_leaf = 0x80000000;
constexpr uint32_t extended_features_leaf = 0x80000001;
constexpr uint32_t first_family_with_extended_model = 6;

bool has_fpu() {
  // With either bit set, an FPU instruction traps.
  constexpr uint32_t traps = cr0_emulate_fpu | cr0_task_switched;
  if (const uint32_t cr0 = cpu::read_cr0(); cr0 & traps) cpu::write_cr0(cr0 & ~traps);

  constexpr uint16_t control_known_bits = 0x103f;
  constexpr uint16_t control_after_reset = 0x003f;
  cpu::fpu_words words{.status = 0xffff, .control = 0xffff};
  cpu::fpu_reset(words);
  return words.status == 0 && (words.control & control_known_bits) == control_after_reset;
}

// A processor that lacks a range of leaves answers with junk for its highest one.
bool in_range(uint32_t leaf, uint32_t highest) {
  return leaf <= highest && leaf >> 16 == highest >> 16;
}

void read_features(cpu_state& state) {
  const auto features = cpu::cpuid(cpuid_features_leaf);
  state.flags[leaf_1_ecx] = features.ecx;
  state.flags[leaf_1_edx] = features.edx;
  state.level = state.family = features.eax >> 8 & 0xf;
  state.model = features.eax >> 4 & 0xf;
  if (state.family >= first_family_with_extended_model) {
    state.model += (features.eax >> 16 & 0xf) << 4;
  }
}

}  // namespace

cpu_state realmode_cpu_state;

void realmode_cpu_probe() {
  cpu_state& state = realmode_cpu_state;
  if (has_fpu()) state.flags[leaf_1_edx] |= 1 << fpu_bit;
  if (!cpu::has_cpuid()) return;

  const auto basic = cpu::cpuid(vendor_leaf);
  state.vendor[0] = basic.ebx;
  state.vendor[1] = basic.edx;
  state.vendor[2] = basic.ecx;
  if (in_range(cpuid_features_leaf, basic.eax)) read_features(state);
  if (basic.eax >= structured_features_leaf) {
    state.flags[leaf_7_ecx] = cpu::cpuid(structured_features_leaf).ecx;
  }
  if (in_range(extended_features_leaf, cpu::cpuid(highest_extended_leaf).eax)) {
    const auto extended = cpu::cpuid(extended_features_leaf);
    state.flags[extended_ecx] = extended.ecx;
    state.flags[extended_edx] = extended.edx;
  }
}

}  // namespace boot::realmode
