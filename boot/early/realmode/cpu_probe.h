// What the processor says about itself.
#pragma once

#include <stdint.h>

namespace boot::realmode {

// The capability words are numbered as the kernel numbers them. The others stay 0.
inline constexpr uint32_t capability_words = 22;
enum capability_word : uint8_t {
  leaf_1_edx = 0,
  extended_edx = 1,
  synthetic = 3,
  leaf_1_ecx = 4,
  extended_ecx = 6,
  leaf_7_ecx = 16,
};

inline constexpr uint32_t cpuid_features_leaf = 1;
inline constexpr uint8_t fpu_bit = 0;  // Of leaf_1_edx.

struct cpu_state {
  uint32_t level;  // The family, or 64 with long mode.
  uint32_t family;
  uint32_t model;
  uint32_t vendor[3];
  uint32_t flags[capability_words];
  uint32_t missing[capability_words];
};
extern cpu_state realmode_cpu_state;

// Fills in everything but `missing`. A processor without CPUID keeps the level that it had.
void realmode_cpu_probe();

}  // namespace boot::realmode
