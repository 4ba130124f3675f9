// The drivers that offer video modes, called cards, and the numbers by which a mode is asked for.
#pragma once

#include <stdint.h>

#include "early/realmode/utility.h"

namespace boot::realmode {

// Besides these and video_mode_normal, a number is a place in the menu, an id, or a size.
inline constexpr uint16_t mode_extended = 0xfffe;
inline constexpr uint16_t mode_ask = 0xfffd;
inline constexpr uint16_t mode_current = 0x0f04;
inline constexpr uint16_t mode_flag_recompute = 1 << 15;

// The ids of the modes that every adapter, or every EGA and VGA, has.
inline constexpr uint16_t mode_80x25 = 0x0f00;
inline constexpr uint16_t mode_8_point = 0x0f01;

struct video_mode_entry {
  uint16_t id;
  uint16_t columns;  // In a graphics mode, both count pixels.
  uint16_t rows;
  uint16_t depth;  // Bits per pixel; 0 for text.

  uint32_t size_number() const { return (rows << 8) + columns; }
};

struct video_card {
  const char* name;
  int (*set)(const video_mode_entry& mode);  // 0 or -1.
  void (*probe)();                           // Fills `modes`.
  span<const video_mode_entry> modes = {};
  bool unsafe = false;  // Probed only when the user asks for it.
  // The ids that the card tries even when they are not in its list.
  uint16_t first_extra_id = 0;
  uint16_t extra_id_count = 0;
};

extern video_card vga_card, vesa_card, bios_card;
inline constexpr video_card* video_cards[] = {&vga_card, &vesa_card, &bios_card};

// For a probe whose list grows on the heap. It has made sure that there is room.
void card_add_mode(video_card& card, const video_mode_entry& mode);

// Probes the safe or the unsafe cards, unless that has been done.
void realmode_cards_probe(bool unsafe);

// Returns 0, or -1 when no card knows the mode or the card fails.
int realmode_mode_set(uint16_t number);

}  // namespace boot::realmode
