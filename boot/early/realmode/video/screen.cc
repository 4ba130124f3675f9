/*
 * Describes the screen in the record and carries its text across a change of mode. Cells are
 * copied straight from and to display memory, in the segment that fits the recorded mode number.
 * So realmode_screen_params_store has to run before screen_save, and once more between the change
 * and screen_restore, which compares the old size in `saved` with the new one in the record.
 */
#include "early/realmode/video/screen.h"

#include "early/realmode/heap.h"
#include "early/realmode/record.h"
#include "early/realmode/utility.h"
#include "early/realmode/video/services.h"
#include "early/realmode/video/state.h"

namespace boot::realmode {
namespace {

constexpr uint16_t monochrome_segment = 0xb000;
constexpr uint16_t colour_segment = 0xb800;
constexpr uint16_t cga_rows = 25;
constexpr uint16_t blank_cell = 0x0720;  // A space in light grey.

constexpr uint16_t set_cursor = 0x0200;
constexpr uint16_t get_cursor = 0x0300;

constexpr screen_record& screen = realmode_record.screen_record;

struct {
  uint8_t columns, rows;
  uint8_t cursor_x, cursor_y;
  uint16_t* cells;
} saved;

far_pointer cell_address(uint32_t index) {
  return {static_cast<uint16_t>(index * sizeof(uint16_t)),
          screen.video_mode == video_mode_monochrome ? monochrome_segment : colour_segment};
}

void store_cursor() {
  constexpr uint8_t shape_hidden = 1 << 5;
  constexpr uint8_t shape_line = 0x1f;
  const bios_regs answer = bios_query(bios_service::video, {.ax = get_cursor});
  screen.cursor_x = answer.dl;
  screen.cursor_y = answer.dh;
  // A cursor that ends above its start does not show either.
  if (answer.ch & shape_hidden || (answer.cl & shape_line) < (answer.ch & shape_line)) {
    screen.cursor_flags |= cursor_flag_hidden;
  }
}

}  // namespace

void realmode_screen_params_store() {
  store_cursor();
  const bios_video_mode mode = bios_video_mode_get();
  screen.video_mode = mode.number;
  screen.video_page = mode.page;
  screen.char_height = bios_character_height();

  const video_state& state = realmode_video_state;
  // The adapter counts as a CGA until the probe, so a call before that records 25 rows unless a
  // size is forced.
  const uint16_t rows = state.adapter == video_adapter::cga ? cga_rows : bios_text_rows();
  screen.text_cols = state.forced_columns ? state.forced_columns : bios_text_columns();
  screen.text_rows = state.forced_rows ? state.forced_rows : rows;
}

void screen_save() {
  // The null `cells` stays if the heap is too full, and tells screen_restore that there is nothing
  // to put back.
  saved = {screen.text_cols, screen.text_rows, screen.cursor_x, screen.cursor_y, nullptr};

  constexpr uint32_t room_for_mode_lists = 512;
  const uint32_t count = saved.columns * saved.rows;
  // A screen of 80 by 25 takes 4000 bytes, so 4512 must be free. The other 512 are enough for 64
  // mode entries of eight bytes, which the probes add later.
  if (!heap_has_room(count * sizeof(uint16_t) + room_for_mode_lists)) return;
  saved.cells = static_cast<uint16_t*>(heap_take(count * sizeof(uint16_t)));
  for (uint32_t i = 0; i < count; ++i) saved.cells[i] = cpu::far_read<uint16_t>(cell_address(i));
}

void screen_restore() {
  if (!saved.cells) return;
  for (uint32_t row = 0; row < screen.text_rows; ++row) {
    for (uint32_t column = 0; column < screen.text_cols; ++column) {
      // A cell keeps its row and column, not its index. Going from 80 to 132 columns, columns 80
      // to 131 are blanked; on a smaller screen the excess is cut off.
      const bool was_saved = row < saved.rows && column < saved.columns;
      cpu::far_write(cell_address(row * screen.text_cols + column),
                     was_saved ? saved.cells[row * saved.columns + column] : blank_cell);
    }
  }

  // The old position may lie outside a smaller screen, so it is moved to the edge.
  const auto column = min<uint8_t>(saved.cursor_x, screen.text_cols - 1);
  const auto row = min<uint8_t>(saved.cursor_y, screen.text_rows - 1);
  bios_video({.ax = set_cursor, .dx = join_bytes(row, column)});
  // Until here the record holds the cursor of the fresh mode.
  store_cursor();
}

}  // namespace boot::realmode
