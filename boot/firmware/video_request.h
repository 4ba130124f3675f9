// What the "video=efifb:" option asks for.
#pragma once

#include <stdint.h>

namespace boot {

enum class video_choice : uint32_t { none, mode_number, resolution, largest, list };

struct efi_video_request {
  static constexpr int32_t any_pixel_format = -1;
  static constexpr uint8_t any_depth = 0;

  video_choice kind;
  uint32_t mode;           // For mode_number.
  uint32_t width, height;  // For resolution, like the two below.
  int32_t pixel_format;
  uint8_t depth;
};

const efi_video_request& efi_video_option();

// Takes a comma-separated list of  mode=N,  WIDTHxHEIGHT[-rgb|-bgr|-DEPTH],  auto  and  list.
// The last token that is well-formed wins.
void efi_video_option_parse(const char* text);

}  // namespace boot
