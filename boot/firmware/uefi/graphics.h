// The graphics output protocol and its companions (UEFI, chapter 12).
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

enum class efi_pixel_format : uint32_t { rgb = 0, bgr = 1, bit_mask = 2, blt_only = 3 };

struct efi_pixel_masks {
  uint32_t red, green, blue, reserved;
};

// The same on both firmware widths.
struct efi_graphics_mode_info {
  uint32_t version;
  uint32_t horizontal_resolution;
  uint32_t vertical_resolution;
  efi_pixel_format pixel_format;
  efi_pixel_masks pixel_masks;
  uint32_t pixels_per_scan_line;
};

struct efi_graphics_mode {
  uint32_t max_mode;
  uint32_t mode;
  const efi_graphics_mode_info* info;
  efi_uintn size_of_info;
  uint64_t frame_buffer_base;
};

struct efi_graphics_output {
  static constexpr efi_guid guid = "9042a9de-23dc-4a38-96fb-7aded080516a"_guid;

  efi_function<efi_status(efi_graphics_output*, uint32_t mode, efi_uintn* size_of_info,
                          efi_graphics_mode_info** info)>
      query_mode;
  efi_function<efi_status(efi_graphics_output*, uint32_t mode)> set_mode;
  efi_unused blt;
  const efi_graphics_mode* mode;
};

// Two protocols have this layout.
struct efi_edid {
  static constexpr efi_guid active_guid = "bd8c1056-9f36-44ec-92a8-a6337f817986"_guid;
  static constexpr efi_guid discovered_guid = "1c0c34f6-d380-41fa-a049-8ad06c1a66aa"_guid;

  uint32_t size;
  const uint8_t* bytes;
};

// Marks the devices that show the firmware's console.
struct efi_console_out_device {
  static constexpr efi_guid guid = "d3b36f2c-d551-11d4-9a46-0090273fc14d"_guid;
};

}  // namespace boot
