// The dialogue in which the user picks a video mode.
#pragma once

#include <stdint.h>

namespace boot::realmode {

// Returns a number for realmode_mode_set, which may well be one that no card knows.
uint16_t video_menu();

}  // namespace boot::realmode
