// The card for the text and frame-buffer modes that a VESA BIOS reports.

#include "early/realmode/bios.h"
#include "early/realmode/heap.h"
#include "early/realmode/record.h"
#include "early/realmode/video/cards.h"
#include "early/realmode/video/state.h"
#include "early/realmode/video/vbe.h"

namespace boot::realmode {
namespace {

// An id is the VBE number plus 0x200, so mode 0x118 is asked for as 0x318. VBE numbers from 0x200
// up get no id.
constexpr uint16_t first_id = 0x200;
constexpr uint16_t id_count = 0x200;

constexpr uint16_t query_controller = 0x4f00;
constexpr uint16_t query_mode = 0x4f01;
constexpr uint16_t set_mode = 0x4f02;
constexpr uint16_t set_dac_width = 0x4f08;
constexpr uint16_t query_protected_mode_interface = 0x4f0a;
constexpr uint16_t success = 0x004f;

constexpr uint16_t lowest_version = 0x0102;
constexpr uint16_t use_linear_frame_buffer = 1 << 14;

// Filled once by probe, and read again when a graphics mode is set, for the memory size and the
// palette width.
vbe_controller_info controller;
// Describes the mode that was examined last, so it must be used before the next call of examine.
vbe_mode_info mode_info;

bool query(uint16_t function, uint16_t number, void* buffer) {
  bios_regs regs;
  realmode_regs_init(regs);
  regs.ax = function;
  regs.cx = number;
  // VBE expects the buffer at es:di. Only di is set here, so the buffer has to lie in the segment
  // that realmode_regs_init puts into es.
  regs.di = cpu::near_offset(buffer);
  bios_call(bios_service::video, &regs, &regs);
  return regs.ax == success;
}

enum class mode_kind { unusable, text, graphics };

// Fills mode_info.
mode_kind examine(uint16_t number) {
  using namespace vbe_attribute;
  constexpr uint16_t usable_text = supported | teletype;
  constexpr uint16_t usable_graphics = supported | colour | graphics | linear_frame_buffer;

  // Fields that a BIOS leaves out then read as 0 and not as those of the mode before.
  mode_info = {};
  if (!query(query_mode, number, &mode_info)) return mode_kind::unusable;
  // The mask includes the graphics bit but the wanted value does not, so that bit must be clear:
  // 0x05 out of 0x15. A graphics mode needs all the bits of 0x99, whatever the others are.
  if ((mode_info.attributes & (usable_text | graphics)) == usable_text) return mode_kind::text;
  if ((mode_info.attributes & usable_graphics) == usable_graphics) return mode_kind::graphics;
  return mode_kind::unusable;
}

bool has_plain_pixels() {
  return mode_info.planes == 1 && (mode_info.memory_model == vbe_memory_model::packed_pixel ||
                                   mode_info.memory_model == vbe_memory_model::direct_colour);
}

void offer(uint16_t number) {
  const mode_kind kind = examine(number);
  if (kind == mode_kind::unusable || (kind == mode_kind::graphics && !has_plain_pixels())) return;
  card_add_mode(vesa_card,
                {.id = static_cast<uint16_t>(first_id + number),
                 .columns = mode_info.width,
                 .rows = mode_info.height,
                 .depth = kind == mode_kind::text ? uint8_t{0} : mode_info.bits_per_pixel});
}

void probe() {
  if (!query(query_controller, 0, &controller) || controller.signature != vbe_signature ||
      controller.version < lowest_version) {
    return;
  }
  // A list that has lost its end mark ends with its segment.
  const far_pointer list = controller.mode_list;
  // The 32-bit `at` can move past the end of the segment and stop the loop, where a 16-bit offset
  // would wrap to 0. As the list may lie inside `controller`, nothing in the loop may write there;
  // examine has its own buffer.
  for (uint32_t at = list.offset; at + sizeof(uint16_t) <= segment_size; at += sizeof(uint16_t)) {
    const auto number = cpu::far_read<uint16_t>({static_cast<uint16_t>(at), list.segment});
    // The room is checked here because card_add_mode takes it without asking.
    if (number == vbe_mode_list_end || !heap_has_room(sizeof(video_mode_entry))) return;
    if (number < id_count) offer(number);
  }
}

// Returns the bits of each colour in a palette entry.
uint8_t widen_dac() {
  constexpr uint8_t standard_width = 6;
  constexpr uint8_t wanted_width = 8;
  if (!(controller.capabilities & vbe_capability_wide_dac)) return standard_width;
  const bios_regs answer =
      bios_query(bios_service::video, {.ax = set_dac_width, .bx = join_bytes(wanted_width, 0)});
  // The BIOS answers with the width that it really set, which need not be the eight bits asked
  // for.
  return answer.ax == success ? answer.bh : standard_width;
}

void record_frame_buffer() {
  screen_record& screen = realmode_record.screen_record;
  screen.video_kind = video_kind::vesa_frame_buffer;
  screen.vesa_mode_attributes = mode_info.attributes;
  screen.fb_line_length = mode_info.line_length;
  screen.fb_width = mode_info.width;
  screen.fb_height = mode_info.height;
  screen.fb_depth = mode_info.bits_per_pixel;
  screen.fb_pages = mode_info.pages;
  screen.fb_base = mode_info.frame_buffer;
  // Stays in units of 64 KiB: 256 stands for 16 MiB.
  screen.fb_size = controller.total_memory;
  screen.fb_colour_fields = mode_info.colours;

  constexpr uint8_t deepest_palette_mode = 8;
  // Up to this depth a pixel is an index into the palette. The fields then give the width of a
  // palette entry, all at position 0, and replace those of the mode.
  if (mode_info.bits_per_pixel <= deepest_palette_mode) {
    const colour_field field{.size = widen_dac(), .position = 0};
    screen.fb_colour_fields = {field, field, field, field};
  }

  const bios_regs answer = bios_query(bios_service::video, {.ax = query_protected_mode_interface});
  if (answer.ax == success) {
    screen.vesa_pm_segment = answer.es;
    screen.vesa_pm_offset = answer.di;
  }
}

int set(const video_mode_entry& mode) {
  uint16_t number = mode.id - first_id;
  // Examined again even for a listed mode, because mode_info holds whatever the probe looked at
  // last. A mode asked for by an extra id may not have been examined before.
  const mode_kind kind = examine(number);
  if (kind == mode_kind::unusable) return -1;
  if (kind == mode_kind::graphics) number |= use_linear_frame_buffer;
  if (bios_query(bios_service::video, {.ax = set_mode, .bx = number}).ax != success) return -1;

  video_state& state = realmode_video_state;
  state.graphics = kind == mode_kind::graphics;
  if (state.graphics) {
    record_frame_buffer();
  } else {
    // For an extra id that is not in the list both sizes are 0, which leaves the question to the
    // BIOS.
    state.forced_columns = mode.columns;
    state.forced_rows = mode.rows;
    state.contents_lost = true;
  }
  return 0;
}

}  // namespace

constinit video_card vesa_card{.name = "VESA",
                               .set = set,
                               .probe = probe,
                               .first_extra_id = first_id,
                               .extra_id_count = id_count};

}  // namespace boot::realmode
