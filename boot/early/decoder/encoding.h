// The fields of an instruction's ModRM, SIB and prefix bytes.
#pragma once

#include <stdint.h>

namespace boot {

struct modrm_fields {
  enum class mode : uint8_t { memory, memory_disp8, memory_disp_full, direct };

  // Register numbers that mean something else in a memory operand.
  static constexpr unsigned rm_sib = 4;
  static constexpr unsigned rm_no_base = 5;  // Also as a SIB byte's base.
  static constexpr unsigned rm_no_base_16 = 6;

  constexpr explicit modrm_fields(uint8_t byte)
      : mod{static_cast<mode>(byte >> 6)}, reg(byte >> 3 & 7), rm(byte & 7) {}

  mode mod;
  uint8_t reg;
  uint8_t rm;
};

inline constexpr uint8_t sib_base_mask = 0x07;

// In REX and in REX2's second byte.
inline constexpr uint8_t rex_w = 0x08;
inline constexpr uint8_t rex2_map_0f = 0x80;

// In byte 1 of a three-byte VEX or an XOP prefix, and of an EVEX prefix.
inline constexpr uint8_t vex_map_mask = 0x1f;
inline constexpr uint8_t evex_map_mask = 0x07;

// In byte 2 of all three.
inline constexpr uint8_t vex_w = 0x80;
inline constexpr uint8_t vex_pp_mask = 0x03;

}  // namespace boot
