/*
 * Turns a requested number into a call of one card's set function, and builds the lists that this
 * search runs over. Probing has to come first, since until then the lists are empty and only extra
 * ids can match. The first match in the order of video_cards wins, so that order also fixes the
 * places in the menu.
 */
#include "early/realmode/video/cards.h"

#include "core/load_header.h"
#include "early/realmode/heap.h"
#include "early/realmode/video/registers.h"
#include "early/realmode/video/services.h"
#include "early/realmode/video/state.h"

namespace boot::realmode {
namespace {

bool probed[2];  // The safe cards, the unsafe cards.

int set_through_card(uint16_t number) {
  // Places run on from card to card: behind seven VGA modes at 0 to 6, the first VESA mode is 7.
  uint32_t place = 0;
  for (const video_card* card : video_cards) {
    for (const video_mode_entry& mode : card->modes) {
      const bool has_place = mode.columns || mode.rows;
      if ((has_place && number == place) || number == mode.id || number == mode.size_number()) {
        return card->set(mode);
      }
      if (has_place) ++place;
    }
  }
  for (const video_card* card : video_cards) {
    if (number >= card->first_extra_id && number < card->first_extra_id + card->extra_id_count) {
      return card->set({.id = number, .columns = 0, .rows = 0, .depth = 0});
    }
  }
  return -1;
}

// For BIOSes that leave part of a row on display below the last one.
void recompute_vertical_size() {
  const uint16_t forced_rows = realmode_video_state.forced_rows;
  const uint32_t rows = forced_rows ? forced_rows : bios_text_rows();
  vga_recompute_display_end(rows * static_cast<uint8_t>(bios_character_height()));
}

}  // namespace

void card_add_mode(video_card& card, const video_mode_entry& mode) {
  auto* entry = static_cast<video_mode_entry*>(heap_take(sizeof(mode)));
  *entry = mode;
  // The list is one span, so nothing else may take heap memory between two additions to the same
  // card.
  if (card.modes.size++ == 0) card.modes.data = entry;
}

void realmode_cards_probe(bool unsafe) {
  if (probed[unsafe]) return;
  probed[unsafe] = true;
  for (const video_card* card : video_cards) {
    if (card->unsafe == unsafe) card->probe();
  }
}

int realmode_mode_set(uint16_t number) {
  if (number == mode_current) return 0;
  if (number == video_mode_normal) number = mode_80x25;
  // This number has bit 15 set itself, so it is replaced before that bit is read as the recompute
  // flag.
  if (number == mode_extended) number = mode_8_point;

  if (set_through_card(number & ~mode_flag_recompute) != 0) return -1;
  if (number & mode_flag_recompute) recompute_vertical_size();
  return 0;
}

}  // namespace boot::realmode
