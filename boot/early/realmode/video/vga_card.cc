// The card for the text modes that can be made on any CGA, EGA or VGA.

#include "early/realmode/record.h"
#include "early/realmode/video/cards.h"
#include "early/realmode/video/registers.h"
#include "early/realmode/video/services.h"
#include "early/realmode/video/state.h"

namespace boot::realmode {
namespace {

constexpr uint16_t mode_80x43 = 0x0f02;
constexpr uint16_t mode_80x28 = 0x0f03;
constexpr uint16_t mode_80x30 = 0x0f05;
constexpr uint16_t mode_80x34 = 0x0f06;
constexpr uint16_t mode_80x60 = 0x0f07;

// There is no mode_8_point here, so a request for mode_extended fails on these adapters and leads
// to the menu.
constexpr video_mode_entry cga_modes[] = {{mode_80x25, 80, 25, 0}};
// The 8-point font fits 43 times into the 350 lines of an EGA and 50 times into the 400 of a VGA,
// so one id has two sizes.
constexpr video_mode_entry ega_modes[] = {{mode_80x25, 80, 25, 0}, {mode_8_point, 80, 43, 0}};
constexpr video_mode_entry vga_modes[] = {
    {mode_80x25, 80, 25, 0}, {mode_8_point, 80, 50, 0}, {mode_80x43, 80, 43, 0},
    {mode_80x28, 80, 28, 0}, {mode_80x30, 80, 30, 0},   {mode_80x34, 80, 34, 0},
    {mode_80x60, 80, 60, 0},
};

constexpr bios_arguments query_ega{.ax = 0x1200, .bx = 0x10};
constexpr bios_arguments query_display_combination{.ax = 0x1a00};
constexpr uint8_t display_combination_known = 0x1a;

constexpr bios_arguments load_8_point_font{.ax = 0x1112};
constexpr bios_arguments load_14_point_font{.ax = 0x1111};
constexpr bios_arguments print_screen_of_any_height{.ax = 0x1200, .bx = 0x20};
constexpr bios_arguments select_350_lines{.ax = 0x1201, .bx = 0x30};
constexpr bios_arguments cursor_emulation_off{.ax = 0x1201, .bx = 0x34};

void set_cursor_lines(uint8_t first, uint8_t last) {
  constexpr uint16_t set_cursor_shape = 0x0100;
  bios_video(cursor_emulation_off);
  bios_video({.ax = set_cursor_shape, .cx = join_bytes(first, last)});
}

void use_8_point_font() {
  bios_video(load_8_point_font);
  bios_video(print_screen_of_any_height);
  set_cursor_lines(6, 7);
}

void use_14_point_font() {
  bios_video(load_14_point_font);
  set_cursor_lines(11, 12);
}

// Starts from a BIOS text mode, so that the cases need only change the font and the number of
// lines. The size is forced from the table, since the BIOS does not take part in the 480-line
// timing. None of the steps reports an error, so the result is 0 in every case.
int set(const video_mode_entry& mode) {
  const bool monochrome = bios_video_mode_get().number == video_mode_monochrome;
  bios_video_mode_set(monochrome ? video_mode_monochrome : colour_text_mode);
  realmode_video_state.contents_lost = true;
  realmode_video_state.forced_columns = mode.columns;
  realmode_video_state.forced_rows = mode.rows;

  switch (mode.id) {
    case mode_8_point: use_8_point_font(); break;
    case mode_80x43:
      bios_video(select_350_lines);  // Takes effect when a mode is set.
      // The second mode set brings in the 350 lines, which hold 43 whole rows of eight.
      bios_video_mode_set(colour_text_mode);
      use_8_point_font();
      break;
    case mode_80x28: use_14_point_font(); break;
    case mode_80x30:
      vga_use_480_lines();
      vga_show_lines(30 * 16);
      break;
    // Loading a font makes the BIOS work out the display end again from its own idea of the
    // height. So vga_show_lines comes last, here with 34 * 14 = 476 of the 480 lines.
    case mode_80x34:
      vga_use_480_lines();
      use_14_point_font();
      vga_show_lines(34 * 14);
      break;
    case mode_80x60:
      vga_use_480_lines();
      use_8_point_font();
      vga_show_lines(60 * 8);
      break;
    default: break;
  }
  return 0;
}

void found(video_adapter adapter, const char* name, span<const video_mode_entry> modes) {
  realmode_video_state.adapter = adapter;
  vga_card.name = name;
  vga_card.modes = modes;
}

void probe() {
  screen_record& screen = realmode_record.screen_record;
  screen.ega_info = bios_query(bios_service::video, query_ega).bx;
  // A BIOS from before the EGA leaves bl as it was.
  if (static_cast<uint8_t>(screen.ega_info) == query_ega.bx) {
    found(video_adapter::cga, "CGA/MDA/HGC", cga_modes);
  } else if (bios_query(bios_service::video, query_display_combination).al !=
             display_combination_known) {
    // The display combination call came with the VGA; a BIOS that does not echo 0x1a in al is
    // taken for an EGA.
    found(video_adapter::ega, "EGA", ega_modes);
  } else {
    found(video_adapter::vga, "VGA", vga_modes);
    // This is replaced if the VESA card sets a graphics mode later.
    screen.video_kind = video_kind::vga_text;
  }
}

}  // namespace

// The name and the empty list last until the probe. It has no extra ids, so only modes in the
// table that the probe picks can be set.
constinit video_card vga_card{.name = "VGA", .set = set, .probe = probe};

}  // namespace boot::realmode
