// The formats of the VESA BIOS Extension (VBE 1.2 and later).
#pragma once

#include "core/boot_record.h"
#include "early/realmode/cpu.h"

namespace boot::realmode {

// The BIOS fills this in at fixed offsets, hence the packing: `capabilities` lies at 10, where
// alignment would otherwise move it to 12.
struct [[gnu::packed]] vbe_controller_info {
  uint32_t signature;
  uint16_t version;
  far_pointer vendor_text;
  uint32_t capabilities;
  far_pointer mode_list;
  uint16_t total_memory;  // In 64 KiB units.
  uint8_t rest[236];      // The mode list may lie here.
};
static_assert(sizeof(vbe_controller_info) == 256);
static_assert(offsetof(vbe_controller_info, mode_list) == 0x0e);

// The first letter is the lowest byte in memory: 0x56 is the V.
inline constexpr uint32_t vbe_signature = 0x41534556;  // "VESA"
inline constexpr uint32_t vbe_capability_wide_dac = 1 << 0;
inline constexpr uint16_t vbe_mode_list_end = 0xffff;

// Bits of vbe_mode_info::attributes.
namespace vbe_attribute {
inline constexpr uint16_t supported = 1 << 0;
inline constexpr uint16_t teletype = 1 << 2;
inline constexpr uint16_t colour = 1 << 3;
inline constexpr uint16_t graphics = 1 << 4;
inline constexpr uint16_t linear_frame_buffer = 1 << 7;
}  // namespace vbe_attribute

// The BIOS writes this byte, so it can hold values that are not named here, and code has to expect
// them.
enum class vbe_memory_model : uint8_t { packed_pixel = 4, direct_colour = 6 };

// Only some fields are used, but the unused ones keep the others in place: `colours` fills 0x1f to
// 0x26 and direct_colour_info 0x27, which puts frame_buffer at 0x28.
struct [[gnu::packed]] vbe_mode_info {
  uint16_t attributes;
  uint8_t windows[14];
  uint16_t line_length;
  uint16_t width;
  uint16_t height;
  uint8_t character_size[2];
  uint8_t planes;
  uint8_t bits_per_pixel;
  uint8_t banks;
  vbe_memory_model memory_model;
  uint8_t bank_size;
  uint8_t pages;
  uint8_t reserved;
  colour_fields colours;
  uint8_t direct_colour_info;
  uint32_t frame_buffer;
  uint8_t rest[212];
};
static_assert(sizeof(vbe_mode_info) == 256);
static_assert(offsetof(vbe_mode_info, planes) == 0x18);
static_assert(offsetof(vbe_mode_info, colours) == 0x1f);
static_assert(offsetof(vbe_mode_info, frame_buffer) == 0x28);

}  // namespace boot::realmode
