// The card for a vendor's own text modes. The only way to find them is to set every mode number and
// see what happens, which not every monitor takes well.

#include "early/realmode/heap.h"
#include "early/realmode/record.h"
#include "early/realmode/video/cards.h"
#include "early/realmode/video/registers.h"
#include "early/realmode/video/services.h"
#include "early/realmode/video/state.h"

namespace boot::realmode {
namespace {

constexpr uint16_t first_id = 0x100;
constexpr uint16_t id_count = 0x80;
constexpr uint8_t first_vendor_mode = 0x14;

uint8_t start_mode() { return realmode_record.screen_record.video_mode; }

// The BIOS reports no errors, so this looks at what became of the request.
bool try_mode(uint8_t number) {
  bios_video_mode_set(number);
  const uint8_t result = bios_video_mode_get().number;
  realmode_video_state.contents_lost = true;
  if (result == number) return true;
  if (result != start_mode()) bios_video_mode_set(start_mode());
  return false;
}

int set(const video_mode_entry& mode) { return try_mode(mode.id - first_id) ? 0 : -1; }

bool is_listed(uint16_t id) {
  for (const video_card* card : video_cards) {
    for (const video_mode_entry& mode : card->modes) {
      if (mode.id == id) return true;
    }
  }
  return false;
}

void probe() {
  if (realmode_video_state.adapter == video_adapter::cga) return;
  for (uint16_t id = first_id + first_vendor_mode; id < first_id + id_count; ++id) {
    if (!heap_has_room(sizeof(video_mode_entry))) break;
    if (is_listed(id) || !try_mode(id - first_id) || !vga_shows_text()) continue;
    card_add_mode(bios_card,
                  {.id = id, .columns = bios_text_columns(), .rows = bios_text_rows(), .depth = 0});
  }
  try_mode(start_mode());
}

}  // namespace

constinit video_card bios_card{.name = "BIOS",
                               .set = set,
                               .probe = probe,
                               .unsafe = true,
                               .first_extra_id = first_id,
                               .extra_id_count = id_count};

}  // namespace boot::realmode
