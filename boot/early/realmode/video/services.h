// The basic video services of the BIOS, and what it keeps about the screen in its data area.
#pragma once

#include "early/realmode/bios.h"
#include "early/realmode/cpu.h"

namespace boot::realmode {

inline constexpr uint8_t colour_text_mode = 3;

inline void bios_video(bios_arguments arguments) { bios_command(bios_service::video, arguments); }

// Function 0 sets a mode, so the mode is all of ax.
inline void bios_video_mode_set(uint8_t mode) { bios_video({.ax = mode}); }

struct bios_video_mode {
  uint8_t number;
  uint8_t page;
};

inline bios_video_mode bios_video_mode_get() {
  constexpr uint16_t get_mode = 0x0f00;
  constexpr uint8_t memory_kept = 1 << 7;
  const bios_regs answer = bios_query(bios_service::video, {.ax = get_mode});
  return {.number = static_cast<uint8_t>(answer.al & ~memory_kept), .page = answer.bh};
}

// Offsets in segment 0. Only an EGA or later keeps the last two.
namespace bios_data {
inline constexpr uint16_t columns = 0x44a;
inline constexpr uint16_t last_row = 0x484;
inline constexpr uint16_t character_height = 0x485;
}  // namespace bios_data

inline uint16_t bios_text_columns() { return cpu::far_read<uint16_t>({bios_data::columns, 0}); }
inline uint16_t bios_text_rows() { return cpu::far_read<uint8_t>({bios_data::last_row, 0}) + 1; }
inline uint16_t bios_character_height() {
  return cpu::far_read<uint16_t>({bios_data::character_height, 0});
}

}  // namespace boot::realmode
