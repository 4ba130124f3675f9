/*
 * Runs the loader's graphics code on simulated firmware and checks the screen record, the chosen
 * mode and the console. Each test attaches display objects to a firmware and calls set_up_screen,
 * which parses an option string and fills the record within one run. Displays and keyboard state
 * must be set before that call, since the checks read what it left in the record and in the
 * firmware.
 */
#include "firmware/options.h"
#include "firmware/screen.h"
#include "firmware/widths.h"

namespace boot::sim {
namespace {

constexpr std::array<uint32_t, 4> masks24{0xff0000, 0xff00, 0xff, 0},
    masks16{0xf800, 0x7e0, 0x1f, 0};

// A mode's number is its position here, so the cases depend on the order. Modes 1 to 3 share a
// resolution and differ only in pixel format. Modes 4 and 6 are the largest but cannot be used.
const std::vector<display::mode> modes{
    {640, 480, display::bgr},
    {1024, 768, display::bit_mask, masks24},
    {1024, 768, display::bgr},
    {1024, 768, display::rgb},
    {4000, 3000, display::blt_only},
    {800, 600, display::bit_mask, masks16},
    {4000, 3000, 9},
};

const boot_record& set_up_screen(firmware& fw, const std::string& options = {}) {
  boot_record& record = fw.pc.record();
  fw.run([&] {
    efi_parse_cmdline_options(options.c_str());
    efi_screen_record_fill(record.screen_record, record.edid_block);
  });
  EXPECT_TRUE(fw.pools.empty() && fw.open_objects.empty());
  return record;
}

ON_BOTH_WIDTHS(graphics);

TEST_P(graphics, the_option_chooses_the_mode) {
  // auto takes mode 2: modes 4 and 6 are larger but unusable, mode 1 has only 24 bits, and mode 3
  // ties but comes later. Malformed items leave an earlier mode=3 in force, while an empty mode=
  // ends in mode 0.
  const struct {
    const char* value;
    uint32_t mode;
    lines messages = {};
  } cases[] = {
      {"efifb:mode=0x3", 3},
      {"efifb:mode=3,mode=", 0},
      {"efifb:mode=3,mode=2x,,autos,1024X768,1024x,1024x768-", 3},
      {"efifb:mode=7", 0, {"ERROR: Requested mode is invalid"}},
      {"efifb:mode=4", 0, {"ERROR: Invalid PixelFormat"}},
      {"efifb:1024x768", 1},
      {"efifb:1024x768-32", 2},
      {"efifb:1024x768-bgr", 2},
      {"efifb:1024x768-rgb", 3},
      {"efifb:800x600-16", 5},
      {"efifb:800x600-32", 0},
      {"efifb:4000x3000", 0},
      {"efifb:list,auto", 2},
      {"efifb:auto video=efifb:", 2},
      {"vesafb:auto", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.value);
    firmware fw(GetParam());
    display screen(fw, modes);
    const boot_record& record = set_up_screen(fw, std::string("video=") + test.value);
    EXPECT_EQ(screen.current(), test.mode);
    EXPECT_EQ(+record.screen_record.fb_width, modes[test.mode].width);
    // The display starts in mode 0, so SetMode is called once for another mode and not at all for
    // that one.
    EXPECT_EQ(fw.count("SetMode"), test.mode != 0);
    EXPECT_EQ(fw.messages(), test.messages);
  }
}

TEST_P(graphics, the_record_describes_the_frame_buffer) {
  // The colours are pairs of width and lowest bit for red, green, blue and the reserved bits: the
  // red mask 0xf800 gives 5, 11.
  const struct {
    display::mode mode;
    uint64_t base;
    uint32_t depth;
    std::array<uint8_t, 8> colours;
  } cases[] = {
      {modes[3], 0xc0000000, 32, {8, 0, 8, 8, 8, 16, 8, 24}},
      {modes[0], 0x480000000, 32, {8, 16, 8, 8, 8, 0, 8, 24}},
      {modes[5], 0xc0000000, 16, {5, 11, 6, 5, 5, 0, 0, 0}},
  };
  for (const auto& [mode, base, depth, colours] : cases) {
    firmware fw(GetParam());
    display screen(fw, {mode}, base);
    const uint32_t line = (mode.width + display::line_padding) * depth / 8;
    // Base 0x480000000 is stored as 0x80000000 here and 4 at the end, and the flags before that 4
    // become 3.
    EXPECT_EQ(bytes_at(address_of(&set_up_screen(fw)), 64),
              std::string(0x0f, '\0') + le(0x70, 3) + le(mode.width, 2) + le(mode.height, 2) +
                  le(depth, 2) + le(base, 4) + le(line * mode.height, 8) + le(line, 2) +
                  bytes_at(address_of(&colours), 8) + le(0, 4) + le(1, 4) +
                  le(base >> 32 ? 3 : 1, 4) + le(base >> 32, 6));
  }
}

TEST_P(graphics, takes_a_usable_console_device_or_else_the_first_usable_one) {
  for (const bool marked : {true, false}) {
    firmware fw(GetParam());
    display unusable(fw, {modes[4]}), first(fw, {modes[0]}), second(fw, {modes[5]});
    unusable.mark_as_console();
    if (marked) second.mark_as_console();
    EXPECT_EQ(+set_up_screen(fw).screen_record.fb_width, marked ? 800 : 640);
  }
}

TEST_P(graphics, copies_the_active_edid_or_else_the_discovered_one) {
  // An active EDID of 127 bytes is too short to copy, yet the discovered one does not step in. Of
  // 256 bytes only the first 128 are taken, and the byte after them stays zero.
  const struct {
    size_t active_size;
    char expected;
  } cases[] = {{256, 'A'}, {127, '\0'}, {0, 'D'}};
  for (const auto& [active_size, expected] : cases) {
    firmware fw(GetParam());
    display screen(fw, modes);
    screen.add_edid(false, std::string(128, 'D'));
    if (active_size) screen.add_edid(true, std::string(active_size, 'A'));
    EXPECT_EQ(bytes_at(address_of(&set_up_screen(fw)) + 0x140, 129),
              std::string(128, expected) + '\0');
  }
}

TEST_P(graphics, the_list_waits_for_a_key_or_ten_seconds) {
  enum keyboard { pressed, idle, absent };
  for (const keyboard keys : {pressed, idle, absent}) {
    firmware fw(GetParam());
    display screen(fw, modes);
    fw.key_pressed = keys == pressed;
    if (keys == absent) fw.put_word(fw.member(fw.system_table, {0x30, 0x24}), 0);
    // The third query is the one for mode 2, which is therefore missing from the list.
    fw.fail("QueryMode", efi::device_error, 3);
    set_up_screen(fw, "video=efifb:auto,list");
    EXPECT_EQ(
        fw.console(),
        "Available graphics modes are 0-6\n"
        "  * = current mode\n"
        "  - = unusable mode\n"
        "Mode   0 * : Resolution 640x480-bgr\n"
        "Mode   1   : Resolution 1024x768-24\n"
        "Mode   3   : Resolution 1024x768-rgb\n"
        "Mode   4  -: Resolution 4000x3000-blt\n"
        "Mode   5   : Resolution 800x600-16\n"
        "Mode   6  -: Resolution 4000x3000-xxx\n"
        "\nPress any key to continue (or wait 10 seconds)\n" +
            std::string(keys == absent
                            ? "EFI stub: ERROR: Unable to read key, continuing in 10 seconds\n"
                            : ""));
    EXPECT_EQ(fw.waited_microseconds, keys == pressed ? 0 : 10'000'000);
    EXPECT_FALSE(fw.key_pressed);
    // The later list overrides auto, so the mode stays as it was.
    EXPECT_EQ(screen.current(), 0);
  }
}

}  // namespace
}  // namespace boot::sim
