// What the cards find out and do, as far as the rest of the video code must know it.
#pragma once

#include <stdint.h>

namespace boot::realmode {

// Counts as the oldest kind until the VGA card has been probed.
enum class video_adapter : uint8_t { cga, ega, vga };

struct video_state {
  video_adapter adapter;
  bool graphics;       // A VESA graphics mode is set.
  bool contents_lost;  // A text mode was set, which clears the screen.
  // The BIOS does not know the size of a mode that was made behind its back. 0: ask it.
  uint16_t forced_columns;
  uint16_t forced_rows;
};
extern video_state realmode_video_state;

}  // namespace boot::realmode
