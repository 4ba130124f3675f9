// What the BIOS data area says about conventional memory.
#pragma once

#include "core/cpu.h"

namespace boot {

inline uint64_t bios_extended_data_address() {
  constexpr uint64_t segment_word = 0x40e;
  return uint64_t{cpu::read_bios_data_word(segment_word)} << 4;
}

inline uint64_t bios_base_memory_size() {
  constexpr uint64_t kib_word = 0x413;
  return cpu::read_bios_data_word(kib_word) * kib;
}

}  // namespace boot
