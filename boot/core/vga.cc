#include "core/vga.h"

#include <span>

#include "core/memory.h"
#include "core/port_io.h"
#include "core/record.h"

namespace boot {
namespace {

constexpr uint64_t monochrome_text_base = 0xb0000;
constexpr uint64_t colour_text_base = 0xb8000;
constexpr uint16_t monochrome_crtc_port = 0x3b4;
constexpr uint16_t colour_crtc_port = 0x3d4;

enum class crtc_register : uint8_t { cursor_high = 14, cursor_low = 15 };

struct cell {
  char character;
  uint8_t attribute;
};

// Code before the legacy road's image move reads these, and finds what the loader left in the
// zero-initialised data.
[[gnu::section(".data")]] cell* vga_text_base = nullptr;
[[gnu::section(".data")]] uint16_t vga_crtc_port = 0;
[[gnu::section(".data")]] int32_t vga_text_rows = 0;  // 0: no VGA output.
[[gnu::section(".data")]] int32_t vga_text_cols = 0;  // 0: no VGA output.

void crtc_write(crtc_register index, uint8_t value) {
  port_io().write_u8(static_cast<uint8_t>(index), vga_crtc_port);
  port_io().write_u8(value, vga_crtc_port + 1);
}

void con_vga_scroll() {
  const size_t kept_cells = (vga_text_rows - 1) * vga_text_cols;
  memmove(vga_text_base, vga_text_base + vga_text_cols, kept_cells * sizeof(cell));
  for (cell& blank : std::span(vga_text_base + kept_cells, vga_text_cols)) blank.character = ' ';
}

struct cursor {
  int32_t x, y;

  int32_t position() const { return y * vga_text_cols + x; }

  void start_new_line() {
    x = 0;
    if (y + 1 < vga_text_rows) {
      ++y;
    } else {
      con_vga_scroll();
      y = vga_text_rows - 1;
    }
  }
};

}  // namespace

void con_vga_setup(const screen_record& screen) {
  const bool monochrome = screen.video_mode == video_mode_monochrome;
  vga_text_base = at<cell>(monochrome ? monochrome_text_base : colour_text_base);
  vga_crtc_port = monochrome ? monochrome_crtc_port : colour_crtc_port;
  vga_text_rows = screen.text_rows;
  vga_text_cols = screen.text_cols;
}

void con_vga_disable() { vga_text_rows = vga_text_cols = 0; }

void con_vga_write(const char* text) {
  if (!vga_text_rows || !vga_text_cols) return;
  screen_record& screen = boot_record_ptr->screen_record;

  cursor next{screen.cursor_x, screen.cursor_y};
  for (; *text; ++text) {
    if (*text == '\n') {
      next.start_new_line();
    } else {
      vga_text_base[next.position()].character = *text;
      if (++next.x >= vga_text_cols) next.start_new_line();
    }
  }

  screen.cursor_x = next.x;
  screen.cursor_y = next.y;
  crtc_write(crtc_register::cursor_high, next.position() >> 8);
  crtc_write(crtc_register::cursor_low, next.position());
}

}  // namespace boot
