/*
 * Settles the video mode for the boot: it tries the requested number and then asks the user until
 * one works. The screen is described and saved before anything else, as probing and setting modes
 * can clear it.
 */
#include "early/realmode/video/video.h"

#include "early/realmode/console.h"
#include "early/realmode/heap.h"
#include "early/realmode/record.h"
#include "early/realmode/video/cards.h"
#include "early/realmode/video/menu.h"
#include "early/realmode/video/screen.h"
#include "early/realmode/video/state.h"

namespace boot::realmode {

video_state realmode_video_state;

void realmode_video_setup() {
  heap_reset();
  realmode_screen_params_store();
  screen_save();
  realmode_cards_probe(false);

  uint16_t mode = realmode_record.load_header.video_mode_request;
  for (;; mode = mode_ask) {
    if (mode == mode_ask) mode = video_menu();
    if (realmode_mode_set(mode) == 0) break;
    realmode_printf("Undefined video mode number: %x\n", mode);
  }
  realmode_record.load_header.video_mode_request = mode;

  // The VESA card has already recorded the frame buffer, and there is no text to describe or
  // restore.
  if (realmode_video_state.graphics) return;
  realmode_screen_params_store();
  if (realmode_video_state.contents_lost) screen_restore();
}

}  // namespace boot::realmode
