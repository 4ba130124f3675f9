/*
 * Works on the VGA registers directly, to stretch the timing to 480 lines, to move the last line
 * shown, and to tell text from graphics. The CRTC and the input status register answer at colour
 * or monochrome addresses, and the miscellaneous output register says which. vga_use_480_lines has
 * to come before vga_show_lines, which relies on its timing and on the lock that it lifts.
 */
#include "early/realmode/video/registers.h"

#include "early/realmode/bios.h"
#include "early/realmode/port_io.h"

namespace boot::realmode {
namespace {

// The attribute controller takes index and data at one port, and a flip-flop says which comes next.
// Reading input status 1 sets it to the index. While the palette-address-source bit of the index is
// clear, the screen is blank.
constexpr uint16_t attribute_port = 0x3c0;
constexpr uint8_t attribute_mode_control = 0x10;
constexpr uint8_t attribute_palette_source = 1 << 5;
constexpr uint16_t colour_input_status_port = 0x3da;
constexpr uint16_t monochrome_input_status_port = 0x3ba;
constexpr uint16_t graphics_port = 0x3ce;
constexpr uint8_t graphics_miscellaneous = 0x06;
constexpr uint8_t graphics_enabled = 1 << 0;  // In both of those registers.

constexpr uint16_t misc_output_write_port = 0x3c2;
constexpr uint16_t misc_output_read_port = 0x3cc;
constexpr uint8_t misc_colour_ports = 1 << 0;
constexpr uint8_t misc_clock_select = 0x0c;
constexpr uint8_t misc_480_lines = 0xe2;  // Both sync pulses negative, memory on.

constexpr uint16_t colour_crtc_port = 0x3d4;
constexpr uint16_t monochrome_crtc_port = 0x3b4;

enum crtc_register : uint8_t {
  vertical_total = 0x06,
  overflow = 0x07,  // Bits 8 and 9 of the vertical registers.
  cursor_location_low = 0x0f,
  retrace_start = 0x10,
  retrace_end = 0x11,
  display_end = 0x12,
  blanking_start = 0x15,
  blanking_end = 0x16,
};
constexpr uint8_t retrace_end_protect = 1 << 7;  // Locks registers 0 to 7.
constexpr uint8_t overflow_display_end_8 = 1 << 1;
constexpr uint8_t overflow_display_end_9 = 1 << 6;
constexpr uint8_t overflow_480_lines = 0x3e;

uint8_t read_indexed(uint16_t port, uint8_t index) {
  port_write(port, index);
  return port_read(port + 1);
}

bool uses_colour_ports() { return port_read(misc_output_read_port) & misc_colour_ports; }

class crtc {
 public:
  uint8_t read(crtc_register index) const { return read_indexed(port_, index); }
  void write(crtc_register index, uint8_t value) const {
    // A single word write reaches both ports: the low byte is the index, the high byte the value
    // for the port above.
    port_write_word(port_, join_bytes(value, index));
  }

 private:
  uint16_t port_ = uses_colour_ports() ? colour_crtc_port : monochrome_crtc_port;
};

uint8_t read_attribute(uint8_t index) {
  const uint16_t status_port =
      uses_colour_ports() ? colour_input_status_port : monochrome_input_status_port;
  port_read(status_port);
  const uint8_t value = read_indexed(attribute_port, index);
  // The index used for the read had the palette-source bit clear. This makes the port expect an
  // index again, so that the next write can set the bit; otherwise the screen would stay blank.
  port_read(status_port);
  port_write(attribute_port, attribute_palette_source);
  return value;
}

}  // namespace

void vga_use_480_lines() {
  // The first also lifts the lock.
  static constexpr struct {
    crtc_register index;
    uint8_t value;
  } timing[] = {{retrace_end, 0x0c},   {vertical_total, 0x0b}, {overflow, overflow_480_lines},
                {retrace_start, 0xea}, {display_end, 0xdf},    {blanking_start, 0xe7},
                {blanking_end, 0x04}};

  const crtc controller;
  // The order of the table counts, because vertical_total and overflow are among the locked
  // registers. The value 0xdf for display_end and bit 8 from overflow make 0x1df, or 479, the last
  // of 480 lines.
  for (const auto& [index, value] : timing) controller.write(index, value);
  const uint8_t kept = port_read(misc_output_read_port) & (misc_colour_ports | misc_clock_select);
  port_write(misc_output_write_port, kept | misc_480_lines);
}

void vga_show_lines(uint16_t lines) {
  const crtc controller;
  // This value fixes bit 8 of the last line at 1 and bit 9 at 0, so `lines` has to be between 257
  // and 512. For 476 lines the last is 475, or 0x1db, of which display_end takes 0xdb.
  controller.write(overflow, overflow_480_lines);
  controller.write(display_end, lines - 1);
}

void vga_recompute_display_end(uint32_t lines) {
  // Lines count from 0 and the register has ten bits, so `lines` has to be between 1 and 1024. For
  // 400 the last is 399, or 0x18f: 0x8f goes to display_end and bit 8 to overflow.
  const uint32_t last = lines - 1;
  const crtc controller;
  // While the lock is on, the display-end bits in overflow would not change.
  controller.write(retrace_end, controller.read(retrace_end) & ~retrace_end_protect);
  controller.write(display_end, last);

  uint8_t high_bits =
      controller.read(overflow) & ~(overflow_display_end_8 | overflow_display_end_9);
  if (last & 1 << 8) high_bits |= overflow_display_end_8;
  if (last & 1 << 9) high_bits |= overflow_display_end_9;
  controller.write(overflow, high_bits);
}

// A fresh mode has its cursor in the first cell, so a low location byte other than 0 also counts
// against it.
bool vga_shows_text() {
  return !(read_attribute(attribute_mode_control) & graphics_enabled) &&
         !(read_indexed(graphics_port, graphics_miscellaneous) & graphics_enabled) &&
         crtc().read(cursor_location_low) == 0;
}

}  // namespace boot::realmode
