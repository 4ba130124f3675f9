/*
 * Runs the real-mode video setup on the simulated PC and checks the screen record, the state of
 * the board and the printed text. A test first arranges modes, adapter and memory; set_up() then
 * stores the request and the keys, starts the machine, runs the setup and returns the mode number
 * left in the load header. The screen record and the card lists are globals that describe the
 * latest run, so they are to be read after set_up() and before the next one. Some tests request a
 * mode directly, others drive the menu by keys.
 */
#include "early/realmode/video/video.h"

#include <gmock/gmock.h>

#include "early/realmode/pc.h"
#include "early/realmode/video/cards.h"

namespace boot::realmode {
namespace {

using testing::HasSubstr;

const screen_record& screen = realmode_record.screen_record;

const std::string invitation =
    "Press <ENTER> to see video modes available, <SPACE> to continue, or wait 30 sec\n";
const std::string heading = "Mode: Resolution:  Type: ";
const std::string prompt = "Enter a video mode or \"scan\" to scan for additional modes: ";

// Returns the mode number that the record ends up with.
uint16_t set_up(sim::pc& pc, uint16_t request, std::string_view keys = "") {
  pc.header().video_mode_request = request;
  pc.keys.assign(keys.begin(), keys.end());
  pc.start();
  realmode_video_setup();
  // Leftover keys fail the test, so `keys` must hold just what the setup reads.
  EXPECT_THAT(pc.keys, testing::IsEmpty());
  return realmode_record.load_header.video_mode_request;
}

std::pair<int, int> text_size() { return {screen.text_cols, screen.text_rows}; }

// Depths above 8 get the direct colour model, 6, and the others packed pixels, 4. A row takes
// width * depth / 8 bytes, such as 1024 * 32 / 8 = 4096.
vbe_mode_info vbe_mode(uint16_t attributes, uint16_t width, uint16_t height, uint8_t depth) {
  vbe_mode_info mode{};
  mode.attributes = attributes;
  mode.width = width;
  mode.height = height;
  mode.bits_per_pixel = depth;
  mode.line_length = width * depth / 8;
  mode.planes = 1;
  mode.pages = 3;
  mode.memory_model = vbe_memory_model(depth > 8 ? 6 : 4);
  mode.colours = {{8, 16}, {8, 8}, {8, 0}, {8, 24}};
  mode.frame_buffer = 0xfd000000;
  return mode;
}

void add_vesa(sim::pc& pc) {
  pc.video.vbe_version = 0x0300;
  auto& modes = pc.video.vbe_modes;
  modes[0x101] = vbe_mode(0x9b, 640, 480, 8);
  modes[0x10a] = vbe_mode(0x0f, 132, 43, 4);
  modes[0x144] = vbe_mode(0x9b, 1024, 768, 32);
  // None of these is offered.
  modes[0x102] = modes[0x103] = modes[0x104] = modes[0x105] = modes[0x200] = modes[0x101];
  // Modes 0x102 to 0x105 are each spoiled in one respect: the planes, the missing linear frame
  // buffer bit, the missing supported bit, the memory model. Mode 0x200 stays equal to 0x101, so
  // only its number can keep it out.
  modes[0x102].planes = 4;
  modes[0x103].attributes = 0x1f;
  modes[0x104].attributes = 0x9a;
  modes[0x105].memory_model = vbe_memory_model(7);
}

// Requests come in several forms: 0x3250 is a size, 0x32 = 50 rows and 0x50 = 80 columns; 3 is a
// place in the menu, the one of F03; 0x0f02 is a mode number. Bit 15 asks for the lines to be
// recomputed as rows times font height, so 0x8f02 shows 43 * 8 = 344.
TEST(video, the_vga_text_modes) {
  const struct {
    uint16_t request;
    int rows, font, lines;
    uint16_t cursor_shape = 0x0607;
  } cases[] = {
      {0xffff, 25, 16, 400},
      {0xfffe, 50, 8, 400},
      {0x3250, 50, 8, 400},
      {0x0f02, 43, 8, 350},
      {3, 28, 14, 400, 0x0b0c},
      {0x0f05, 30, 16, 480},
      {0x0f06, 34, 14, 476, 0x0b0c},
      {0x0f07, 60, 8, 480},
      // With the vertical size recomputed.
      {0x8f01, 50, 8, 400},
      {0x8f02, 43, 8, 344},
      {0x8f03, 28, 14, 392, 0x0b0c},
  };
  for (const auto& [request, rows, font, lines, cursor_shape] : cases) {
    SCOPED_TRACE(request);
    sim::pc pc;
    EXPECT_EQ(set_up(pc, request), request);
    EXPECT_EQ(text_size(), std::pair(80, rows));
    EXPECT_EQ(+screen.char_height, font);
    EXPECT_EQ(screen.video_mode, 3);
    EXPECT_EQ(pc.video.lines_shown(), lines);
    EXPECT_EQ(pc.video.misc_output, lines > 400 ? 0xe7 : 0x67);
    EXPECT_EQ(pc.video.cursor_shape, cursor_shape);
    EXPECT_EQ(pc.output(), "");
  }
}

TEST(video, recomputing_reaches_the_top_bit_of_the_display_end) {
  sim::pc pc;
  pc.video.modes[0x50] = {80, 43};
  set_up(pc, 0x8150);
  EXPECT_EQ(pc.video.lines_shown(), 43 * 16);
  EXPECT_EQ(pc.video.crtc[7] & 0xbd, 0x1d);
}

TEST(video, a_monochrome_screen_stays_one) {
  sim::pc pc;
  pc.set_video_mode(7);
  pc.cell(1, 1) = 'm';
  set_up(pc, 0x0f05);
  EXPECT_EQ(screen.video_mode, 7);
  EXPECT_EQ(pc.cell(1, 1), 'm');
  EXPECT_EQ(pc.video.lines_shown(), 480);
}

TEST(video, the_current_mode_is_only_described) {
  for (const auto& [shape, flags] : {std::pair{0x0607, 0}, {0x2607, 1}, {0x0706, 1}}) {
    sim::pc pc;
    pc.video.modes[0x55] = {132, 44};
    pc.set_video_mode(0x55);
    pc.video.cursor = 0x2a07;
    pc.video.cursor_shape = shape;
    set_up(pc, mode_current);
    EXPECT_THAT(pc.video.modes_set, testing::ElementsAre(0x55));
    EXPECT_EQ(text_size(), std::pair(132, 44));
    EXPECT_EQ(screen.cursor_x, 7);
    EXPECT_EQ(screen.cursor_y, 42);
    EXPECT_EQ(screen.cursor_flags, flags);
    EXPECT_EQ(+screen.ega_info, 3);
  }
}

TEST(video, the_contents_survive_a_change_of_size) {
  sim::pc pc;
  pc.video.modes[0x55] = {132, 43};
  pc.cell(79, 24) = 'z';
  pc.video.cursor = 0x184f;
  set_up(pc, 0x155);
  EXPECT_EQ(pc.cell(79, 24), 'z');
  // Cells beyond the old 80 columns or 25 rows become spaces of attribute 7, up to the last cell
  // of the new screen. The word after that one stays as the mode set left it.
  EXPECT_EQ(pc.cell(80, 24), 0x0720);
  EXPECT_EQ(pc.cell(131, 42), 0x0720);
  EXPECT_EQ(pc.cell(0, 43), 0);
  EXPECT_EQ(pc.video.cursor, 0x184f);
}

// The stride changes, so one block copy would not do: cell (79, 2) moves from word 2 * 132 + 79 =
// 343 to 2 * 80 + 79 = 239. The cursor starts at row 42, column 112 and ends in the last row and
// column.
TEST(video, a_smaller_screen_cuts_the_contents_and_keeps_the_cursor_inside) {
  sim::pc pc;
  pc.video.modes[0x55] = {132, 43};
  pc.set_video_mode(0x55);
  pc.cell(79, 2) = 'a';
  pc.cell(0, 3) = 'b';
  pc.video.cursor = 0x2a70;
  set_up(pc, video_mode_normal);
  EXPECT_EQ(pc.cell(79, 2), 'a');
  EXPECT_EQ(pc.cell(0, 3), 'b');
  EXPECT_EQ(screen.cursor_x, 79);
  EXPECT_EQ(screen.cursor_y, 24);
}

TEST(video, a_small_heap_costs_the_contents_and_the_end_of_the_lists) {
  sim::pc pc;
  add_vesa(pc);
  pc.video.modes[0x55] = {132, 43};
  // The stack pointer bounds the heap, which here has room for two mode entries but not for the
  // saved text. Two VESA modes use it up, so mode 0x55 cannot be listed by the scan.
  pc.stack_pointer = sim::setup_end + 0x400 + 2 * sizeof(video_mode_entry);
  pc.cell(0, 0) = 'a';
  set_up(pc, mode_ask, "\rscan\r0\r");
  EXPECT_EQ(pc.cell(0, 0), 0);
  EXPECT_EQ(vesa_card.modes.size, 2u);
  EXPECT_EQ(bios_card.modes.size, 0u);
}

TEST(video, vesa_frame_buffers_are_described) {
  const struct {
    uint16_t number;
    bool wide_dac;
    colour_fields colours;
    uint8_t dac_width_given = 8;
  } cases[] = {
      {0x144, true, {{8, 16}, {8, 8}, {8, 0}, {8, 24}}},
      {0x101, false, {{6, 0}, {6, 0}, {6, 0}, {6, 0}}},
      {0x101, true, {{8, 0}, {8, 0}, {8, 0}, {8, 0}}},
      {0x101, true, {{6, 0}, {6, 0}, {6, 0}, {6, 0}}, 6},  // The DAC stays narrow.
      {0x102, false, {{6, 0}, {6, 0}, {6, 0}, {6, 0}}},    // Not in the list.
  };
  for (const auto& [number, wide_dac, colours, dac_width_given] : cases) {
    SCOPED_TRACE(number);
    sim::pc pc;
    add_vesa(pc);
    pc.video.wide_dac = wide_dac;
    pc.video.dac_width_given = dac_width_given;
    set_up(pc, 0x200 + number);

    const vbe_mode_info& mode = pc.video.vbe_modes[number];
    // The request is the VBE number plus 0x200. The BIOS gets the VBE number with bit 14, which
    // asks for the linear frame buffer.
    EXPECT_EQ(pc.video.vbe_mode, 0x4000 | number);
    EXPECT_EQ(screen.video_kind, video_kind::vesa_frame_buffer);
    EXPECT_EQ(+screen.fb_width, +mode.width);
    EXPECT_EQ(+screen.fb_height, +mode.height);
    EXPECT_EQ(+screen.fb_depth, mode.bits_per_pixel);
    EXPECT_EQ(+screen.fb_line_length, +mode.line_length);
    EXPECT_EQ(+screen.fb_base, 0xfd000000);
    EXPECT_EQ(+screen.fb_size, 256u);
    EXPECT_EQ(+screen.fb_pages, 3);
    EXPECT_EQ(+screen.vesa_mode_attributes, 0x9b);
    EXPECT_EQ(screen.vesa_pm_segment * 16 + screen.vesa_pm_offset, 0xc1234);
    EXPECT_EQ(memcmp(&screen.fb_colour_fields, &colours, sizeof(colours)), 0);
    EXPECT_EQ(text_size(), std::pair(80, 25));
  }
}

TEST(video, a_vesa_text_mode_keeps_the_contents) {
  sim::pc pc;
  add_vesa(pc);
  pc.cell(2, 2) = 'v';
  // A request by size, with the rows in the high byte; 0x10a is the one mode of 132 by 43.
  set_up(pc, 43 << 8 | 132);
  EXPECT_EQ(pc.video.vbe_mode, 0x10a);
  EXPECT_EQ(screen.video_kind, video_kind::vga_text);
  EXPECT_EQ(text_size(), std::pair(132, 43));
  EXPECT_EQ(pc.cell(2, 2), 'v');
}

TEST(video, an_odd_vesa_bios_offers_nothing) {
  for (const bool too_old : {true, false}) {
    sim::pc pc;
    add_vesa(pc);
    if (too_old) {
      pc.video.vbe_version = 0x0101;
    } else {
      pc.video.vbe_list = {.offset = 1, .segment = 0xc000};  // Junk without an end mark.
    }
    set_up(pc, video_mode_normal);
    EXPECT_EQ(vesa_card.modes.size, 0u);
  }
}

// These fail in different ways: no mode has the size 0x1234, the BIOS sets mode 7 for the unknown
// 0x60, setting 0x101 fails, 0x103 lacks a linear frame buffer, and 0x1ff does not exist. The
// substitute mode 7 must be noticed and mode 3 put back.
TEST(video, a_mode_that_cannot_be_set_leads_to_the_menu) {
  const std::pair<uint16_t, std::string> cases[] = {
      {0x1234, "1234"}, {0x160, "160"}, {0x301, "301"}, {0x303, "303"}, {0x3ff, "3ff"}};
  for (const auto& [request, text] : cases) {
    sim::pc pc;
    add_vesa(pc);
    pc.video.vbe_set_fails = request == 0x301;
    pc.video.unknown_mode_gives = 7;
    EXPECT_EQ(set_up(pc, request, " "), mode_current);
    EXPECT_EQ(pc.output(), "Undefined video mode number: " + text + "\n" + invitation);
    EXPECT_EQ(pc.video.mode, 3);
    EXPECT_EQ(screen.video_kind, video_kind::vga_text);
  }
}

TEST(video_menu, ignores_earlier_keys_rings_at_wrong_ones_and_gives_up_after_30_seconds) {
  sim::pc pc;
  // An early ENTER taken for an answer would open the menu, and its heading would show in the
  // output.
  pc.keys_typed_early = {'\r', '\r'};
  EXPECT_EQ(set_up(pc, mode_ask, "x"), mode_current);
  EXPECT_EQ(pc.output(), invitation + "\a");
  EXPECT_EQ(pc.clock_reads / 3, 30);
  EXPECT_THAT(pc.video.modes_set, testing::IsEmpty());
}

TEST(video_menu, lists_the_modes_of_every_card) {
  sim::pc pc;
  add_vesa(pc);
  EXPECT_EQ(set_up(pc, mode_ask, "\r9\r"), 9);
  EXPECT_EQ(pc.video.vbe_mode, 0x4144);
  EXPECT_EQ(pc.output(), invitation + heading +
                             "\n"
                             "0 F00   80x25      VGA   \n"
                             "1 F01   80x50      VGA   \n"
                             "2 F02   80x43      VGA   \n"
                             "3 F03   80x28      VGA   \n"
                             "4 F05   80x30      VGA   \n"
                             "5 F06   80x34      VGA   \n"
                             "6 F07   80x60      VGA   \n"
                             "7 301  640x480x8   VESA  \n"
                             "8 30A  132x43      VESA  \n"
                             "9 344 1024x768x32  VESA  \n" +
                             prompt + "9\n");
}

TEST(video_menu, older_adapters_have_shorter_lists) {
  const std::pair<sim::adapter, std::string> cases[] = {
      {sim::adapter::cga, "0 F00   80x25      CGA/MDA/HGC\n"},
      {sim::adapter::ega, "0 F00   80x25      EGA   \n1 F01   80x43      EGA   \n"}};
  for (const auto& [adapter, list] : cases) {
    sim::pc pc;
    pc.video.adapter = adapter;
    // Set again so that the BIOS data area suits the adapter: with a CGA the last row byte becomes
    // 0, and 25 rows must still be reported.
    pc.set_video_mode(3);
    set_up(pc, mode_ask, "\rscan\r\r");
    EXPECT_THAT(pc.output(), testing::EndsWith(heading + "\n" + list + prompt + "\n"));
    EXPECT_EQ(screen.video_kind, video_kind::unknown);
    EXPECT_EQ(text_size(), std::pair(80, 25));
    EXPECT_EQ(pc.video.modes_set.size() > 1, adapter == sim::adapter::ega);
  }
}

TEST(video_menu, a_long_list_has_three_columns_and_runs_out_of_keys) {
  sim::pc pc;
  pc.video.vbe_version = 0x0200;
  pc.video.vbe_modes[0x100] = vbe_mode(0x9b, 0, 0, 8);  // Hidden.
  for (int i = 1; i <= 30; ++i) pc.video.vbe_modes[0x100 + i] = vbe_mode(0x9b, 600 + i, 400, 8);
  // Seven VGA modes come first, so Z, place 35 counted from 0, is the 29th VESA mode listed, 600 +
  // 29 pixels wide. Digits and letters name 36 places, and the 37th entry has no key.
  EXPECT_EQ(set_up(pc, mode_ask, "\rZ\r"), 35);
  EXPECT_EQ(+screen.fb_width, 629);
  EXPECT_THAT(pc.output(),
              HasSubstr(heading + heading + heading + "\n0 F00   80x25      VGA   1 "));
  EXPECT_THAT(pc.output(),
              HasSubstr("z 31D  629x400x8   VESA  \n  31E  630x400x8   VESA  \n" + prompt));
}

TEST(video_menu, the_entry_can_be_edited) {
  const struct {
    const char* keys;
    uint16_t answer;
    std::string echo;
  } cases[] = {
      {"\r\r", mode_current, "\n"},
      {"\r\bf-0\xe9"
       "2\b3\r",
       0x0f03, "f02\b \b3\n"},
      {"\r12345\r ", mode_current, "1234\nUndefined video mode number: 1234\n" + invitation},
  };
  // Backspace on an empty entry, `-` and 0xe9 leave no echo, and a fifth character is dropped. The
  // literal is split after \xe9, because the 2 would otherwise belong to the escape.
  for (const auto& [keys, answer, echo] : cases) {
    sim::pc pc;
    EXPECT_EQ(set_up(pc, mode_ask, keys), answer);
    EXPECT_THAT(pc.output(), testing::EndsWith(prompt + echo));
  }
}

TEST(video_menu, scan_tries_the_vendor_modes_once_and_puts_the_screen_back) {
  sim::pc pc;
  pc.video.modes.insert(
      {{0x13, {40, 25}}, {0x14, {132, 25}}, {0x30, {100, 37, true}}, {0x7f, {132, 60}}});
  pc.cell(5, 5) = 's';
  // Case does not matter, and the second scan must not set mode 0x14 again. Mode 0x13 and the
  // graphics mode 0x30 stay off the list.
  EXPECT_EQ(set_up(pc, mode_ask, "\rScAn\rscan\r\r"), mode_current);
  EXPECT_THAT(pc.output(),
              HasSubstr("VGA   \n7 114  132x25      BIOS  \n8 17F  132x60      BIOS  \n" + prompt));
  EXPECT_EQ(std::ranges::count(pc.video.modes_set, 0x14), 1);
  EXPECT_EQ(pc.video.mode, 3);
  EXPECT_EQ(pc.cell(5, 5), 's');
}

// A mode set leaves the flip-flop expecting data, where an index would land in a palette register.
// Input status 1, which resets it, is at 0x3da with the colour ports and at 0x3ba without.
TEST(video_menu, scan_reads_the_attribute_controller_by_its_protocol) {
  for (const bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome);
    sim::pc pc;
    pc.video.modes.insert({{0x14, {132, 25, false, monochrome}}, {0x30, {100, 37, true}}});
    EXPECT_EQ(set_up(pc, mode_ask, "\rscan\r\r"), mode_current);
    EXPECT_THAT(pc.output(), HasSubstr("114  132x25      BIOS"));
    EXPECT_THAT(pc.video.attribute_writes, testing::IsEmpty());
    // Bit 5 of the attribute index keeps the screen on, so it must be set again before the next
    // BIOS call.
    EXPECT_EQ(pc.video.bios_calls_on_blank_screen, 0);
  }
}

}  // namespace
}  // namespace boot::realmode
