// What the processor can do.
#pragma once

namespace boot {

// The words of the capability record that the probe fills.
namespace cap_word {
inline constexpr unsigned leaf1_edx = 0;
inline constexpr unsigned extended_edx = 1;
inline constexpr unsigned leaf1_ecx = 4;
inline constexpr unsigned extended_ecx = 6;
inline constexpr unsigned leaf7_ecx = 16;
}  // namespace cap_word

enum class cpu_cap : unsigned {
  x87 = 32 * cap_word::leaf1_edx + 0,
  time_stamp_counter = 32 * cap_word::leaf1_edx + 4,
  rdrand = 32 * cap_word::leaf1_ecx + 30,
  shadow_stacks = 32 * cap_word::leaf7_ecx + 7,
};

// Probes on the first call and remembers the answers in the zero-initialised data. So it is not
// for the legacy road before the move, where that data is still whatever the loader left.
bool cpu_has_cap(cpu_cap capability);

// Asks the processor itself, and so works at any time.
bool cpu_has_five_level_paging();

}  // namespace boot
