// The simulated video board: its BIOS and its registers. Teletype output is collected, not drawn.

#include <gtest/gtest.h>

#include <cstring>

#include "early/realmode/pc.h"

namespace boot::realmode::sim {
namespace {

// In the BIOS data area.
constexpr uint32_t columns_word = 0x44a;
constexpr uint32_t last_row_byte = 0x484;
constexpr uint32_t font_height_word = 0x485;

}  // namespace

// The row stride is read from the BIOS data area, so the same coordinates name another address
// after a change of width. At 80 columns, cell(79, 24) is word 24 * 80 + 79 = 1999.
uint16_t& pc::cell(int column, int row) {
  auto* cells = reinterpret_cast<uint16_t*>(linear(video.mode == 7 ? 0xb0000 : 0xb8000));
  return cells[row * *linear(columns_word) + column];
}

// The number is logged before it is checked, so refused ones appear in modes_set as well. An
// unknown number changes nothing more, unless unknown_mode_gives names a mode to set in its place.
void pc::set_video_mode(uint8_t number) {
  video.modes_set.push_back(number);
  if (!video.modes.contains(number)) {
    if (!video.unknown_mode_gives) return;
    number = *video.unknown_mode_gives;
  }
  const bios_mode& mode = video.modes.at(number);
  video.mode = number;
  video.cursor = 0;
  // Bit 0 decides where the port handlers below find the CRTC and input status 1: set means 0x3d4,
  // 0x3d5 and 0x3da, clear means 0x3b4, 0x3b5 and 0x3ba.
  video.misc_output = number == 7 || mode.monochrome ? 0x66 : 0x67;
  // Bit 7 of register 0x11 starts set, so writes to registers 0 to 7 are dropped until it is
  // cleared.
  video.crtc = {{0x07, 0x1f}, {0x11, 0x8e}, {0x12, video.scan_lines - 1}};
  for (uint8_t index = 0; index < 0x10; ++index) video.attribute[index] = index;
  video.attribute[0x10] = mode.graphics ? 0x01 : 0x0c;
  // The BIOS ends by turning the screen on, and leaves the flip-flop expecting data.
  video.attribute_index = 0x20;
  video.attribute_data_next = true;
  // Both text buffers lie in these 64 KiB, so a caller that wants the contents back must save them
  // first.
  std::memset(linear(0xb0000), 0, 0x10000);

  const uint16_t columns = mode.columns, font_height = 16;
  std::memcpy(linear(columns_word), &columns, 2);
  std::memcpy(linear(font_height_word), &font_height, 2);
  *linear(last_row_byte) = video.adapter == adapter::cga ? 0 : mode.rows - 1;
}

// The BIOS goes by the lines that it has set itself.
void pc::load_font(uint8_t height) {
  *linear(font_height_word) = height;
  *linear(last_row_byte) = video.scan_lines / height - 1;
}

void pc::video_service(bios_regs& regs) {
  if (!(video.attribute_index & 0x20)) ++video.bios_calls_on_blank_screen;
  switch (regs.ah) {
    case 0x00: return set_video_mode(regs.al);
    case 0x01: video.cursor_shape = regs.cx; break;
    case 0x02: video.cursor = regs.dx; break;
    case 0x03:
      regs.cx = video.cursor_shape;
      regs.dx = video.cursor;
      break;
    case 0x0e: teletype += char(regs.al); break;
    case 0x0f: regs.al = video.mode | 0x80; break;
    // With 400 lines, height 8 gives a last row of 400 / 8 - 1 = 49, and height 14 gives 27.
    case 0x11: return load_font(regs.al == 0x12 ? 8 : 14);
    case 0x12:
      if (regs.bl == 0x30 && regs.al == 1) video.scan_lines = 350;
      if (regs.bl == 0x10 && video.adapter != adapter::cga) regs.bx = 0x0003;
      break;
    case 0x1a:
      if (video.adapter == adapter::vga) regs.al = 0x1a;
      break;
    case 0x4f: return vbe_service(regs);
    default: ADD_FAILURE() << "video function " << regs.ax;
  }
}

void pc::vbe_service(bios_regs& regs) {
  if (!video.vbe_version) return;
  const uint8_t function = regs.al;
  // Failure is the default answer, and the branches that succeed run on to the last line, which
  // replaces it. The function number had to be saved first, because AL is part of AX.
  regs.ax = 0x014f;

  if (function == 0x00) {
    vbe_controller_info info{};
    info.signature = vbe_signature;
    info.version = video.vbe_version;
    info.capabilities = video.wide_dac;
    info.total_memory = 256;
    const uint16_t list_offset = regs.di + offsetof(vbe_controller_info, rest);
    info.mode_list = video.vbe_list.value_or(far_pointer{list_offset, regs.es});
    // The 0xff filling leaves 0xffff behind the last mode number, which ends the list.
    std::memset(info.rest, 0xff, sizeof(info.rest));
    for (int i = 0; const auto& mode : video.vbe_modes) {
      std::memcpy(info.rest + 2 * i++, &mode.first, 2);
    }
    std::memcpy(bytes({regs.di, regs.es}, 256), &info, 256);
  } else if (function == 0x01 && video.vbe_modes.contains(regs.cx)) {
    std::memcpy(bytes({regs.di, regs.es}, 256), &video.vbe_modes[regs.cx], 256);
  } else if (function == 0x02 && !video.vbe_set_fails) {
    // The two top bits are flags, so 0x4144 looks up 0x144; vbe_mode keeps them for the tests.
    const vbe_mode_info& mode = video.vbe_modes.at(regs.bx & 0x3fff);
    video.vbe_mode = regs.bx;
    std::memset(linear(0xb0000), 0, 0x10000);
    *linear(columns_word) = mode.width;
    *linear(last_row_byte) = mode.height - 1;
  } else if (function == 0x08) {
    EXPECT_TRUE(video.wide_dac);
    EXPECT_EQ(regs.bx, 0x0800);
    regs.bh = video.dac_width_given;
  } else if (function == 0x0a) {
    regs.es = 0xc000;
    regs.di = 0x1234;
  } else {
    return;
  }
  regs.ax = 0x004f;
}

std::optional<uint8_t> pc::read_video_port(uint16_t port) {
  const bool graphics = video.modes.at(video.mode).graphics;
  if (port == 0x3cc) return video.misc_output;
  // Reading input status 1 makes the flip-flop expect an index. A read at the other address is not
  // claimed and resets nothing.
  if (port == (video.misc_output & 1 ? 0x3da : 0x3ba)) {
    video.attribute_data_next = false;
    return 0;
  }
  if (port == 0x3c1) {
    const unsigned index = video.attribute_index & 0x1f;
    return index < video.attribute.size() ? video.attribute[index] : 0xff;
  }
  if (port == 0x3cf) return video_index_ == 0x06 && graphics;
  if (port == (video.misc_output & 1 ? 0x3d5 : 0x3b5)) return video.crtc[video_index_];
  return std::nullopt;
}

bool pc::write_video_port(uint16_t port, uint16_t value, bool word) {
  if (port == 0x3c2) {
    video.misc_output = value;
    return true;
  }
  if (port == 0x3c0) {
    const unsigned index = video.attribute_index & 0x1f;
    // Writes to 0x3c0 alternate between index and data. An index sent while data is expected lands
    // in attribute_writes and may change a register.
    if (!video.attribute_data_next) {
      video.attribute_index = value;
    } else {
      video.attribute_writes.push_back({static_cast<uint16_t>(index), value});
      if (index < video.attribute.size()) video.attribute[index] = value;
    }
    video.attribute_data_next = !video.attribute_data_next;
    return true;
  }
  const bool crtc = port == (video.misc_output & 1 ? 0x3d4 : 0x3b4);
  if (!crtc && port != 0x3ce) return false;
  // The CRTC and the graphics controller share this index. A word write to the CRTC carries data
  // in its high byte: 0x1f07 puts 0x1f in register 7, if that is unlocked.
  video_index_ = value;
  const bool locked = video_index_ <= 7 && video.crtc[0x11] & 0x80;
  if (crtc && word && !locked) video.crtc[video_index_] = value >> 8;
  return true;
}

}  // namespace boot::realmode::sim
