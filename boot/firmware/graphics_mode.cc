#include "firmware/graphics_mode.h"

#include <bit>

#include "firmware/allocation.h"
#include "firmware/console.h"
#include "firmware/key_wait.h"
#include "firmware/video_request.h"

namespace boot {
namespace {

using mode_info = efi_graphics_mode_info;

uint32_t current_mode(const efi_graphics_output* gop) {
  return efi_gop_state(gop, &efi_graphics_mode::mode);
}

uint32_t mode_count(const efi_graphics_output* gop) {
  return efi_gop_state(gop, &efi_graphics_mode::max_mode);
}

uint8_t efi_gop_pixel_bits(const mode_info& info) {
  if (info.pixel_format != efi_pixel_format::bit_mask) return 32;
  const auto [red, green, blue, reserved] = info.pixel_masks;
  return efi_gop_mask_bits(red | green | blue | reserved).size;
}

// Empty when the query fails.
efi_pool<mode_info> query_mode(efi_graphics_output* gop, uint32_t mode) {
  efi_uintn size;
  mode_info* info = nullptr;
  if (efi_call(gop, &efi_graphics_output::query_mode, mode, &size, &info).failed()) return {};
  return efi_pool(info);
}

// The first mode that pick(info, mode) accepts, or else the current one.
template <typename Pick>
uint32_t efi_gop_mode_search(efi_graphics_output* gop, Pick pick) {
  const uint32_t count = mode_count(gop);
  for (uint32_t mode = 0; mode < count; ++mode) {
    if (const auto info = query_mode(gop, mode); info && pick(*info, mode)) return mode;
  }
  return current_mode(gop);
}

uint32_t choose_by_number(efi_graphics_output* gop, uint32_t mode) {
  if (mode == current_mode(gop)) return mode;
  if (mode >= mode_count(gop)) {
    efi_con_printf(LEVEL_ERROR "ERROR: Requested mode is invalid\n");
  } else if (const auto info = query_mode(gop, mode); !info) {
    efi_con_printf(LEVEL_ERROR "ERROR: Couldn't get mode information\n");
  } else if (!efi_gop_usable(*info)) {
    efi_con_printf(LEVEL_ERROR "ERROR: Invalid PixelFormat\n");
  } else {
    return mode;
  }
  return current_mode(gop);
}

bool efi_gop_pick_requested(const mode_info& info, [[maybe_unused]] uint32_t mode) {
  const efi_video_request& wanted = efi_video_option();
  return efi_gop_usable(info) && info.horizontal_resolution == wanted.width &&
         info.vertical_resolution == wanted.height &&
         (wanted.pixel_format == efi_video_request::any_pixel_format ||
          wanted.pixel_format == static_cast<int32_t>(info.pixel_format)) &&
         (wanted.depth == efi_video_request::any_depth || wanted.depth == efi_gop_pixel_bits(info));
}

uint32_t choose_by_resolution(efi_graphics_output* gop) {
  const uint32_t mode = current_mode(gop);
  if (efi_gop_pick_requested(*efi_gop_state(gop, &efi_graphics_mode::info), mode)) return mode;
  return efi_gop_mode_search(gop, efi_gop_pick_requested);
}

// The largest area wins, then the greater depth, then the lower number.
uint32_t choose_largest(efi_graphics_output* gop) {
  struct {
    uint32_t mode, area;
    uint8_t depth;
  } best{};
  const auto efi_gop_pick_largest = [&best](const mode_info& info, uint32_t mode) {
    const uint32_t area = info.horizontal_resolution * info.vertical_resolution;
    const uint8_t depth = efi_gop_pixel_bits(info);
    const bool better = area > best.area || (area == best.area && depth > best.depth);
    if (efi_gop_usable(info) && better) best = {mode, area, depth};
    return false;
  };
  efi_gop_mode_search(gop, efi_gop_pick_largest);
  return best.mode;
}

const char* format_name(efi_pixel_format format) {
  switch (format) {
    case efi_pixel_format::rgb: return "rgb";
    case efi_pixel_format::bgr: return "bgr";
    case efi_pixel_format::bit_mask: return "";  // Its depth is shown instead.
    case efi_pixel_format::blt_only: return "blt";
    default: return "xxx";
  }
}

void wait_for_reader() {
  constexpr uint64_t ten_seconds = 10'000'000;
  efi_con_puts("\nPress any key to continue (or wait 10 seconds)\n");
  efi_input_key key;
  const efi_status status = efi_wait_key_timeout(ten_seconds, key);
  if (status.failed() && status != efi_status::timeout) {
    efi_con_printf(LEVEL_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
    efi_call(boot_services(), &efi_boot_services::stall, ten_seconds);
  }
}

void list_modes(efi_graphics_output* gop) {
  const auto efi_gop_pick_list = [current = current_mode(gop)](const mode_info& info,
                                                               uint32_t mode) {
    const bool has_masks = info.pixel_format == efi_pixel_format::bit_mask;
    efi_con_printf("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", mode, mode == current ? '*' : ' ',
                   efi_gop_usable(info) ? ' ' : '-', info.horizontal_resolution,
                   info.vertical_resolution, format_name(info.pixel_format),
                   has_masks ? efi_gop_pixel_bits(info) : 0);
    return false;
  };
  efi_con_printf("Available graphics modes are 0-%u\n", mode_count(gop) - 1);
  efi_con_puts("  * = current mode\n  - = unusable mode\n");
  efi_gop_mode_search(gop, efi_gop_pick_list);
  wait_for_reader();
}

void set_mode(efi_graphics_output* gop, uint32_t mode) {
  if (mode != current_mode(gop) && efi_call(gop, &efi_graphics_output::set_mode, mode).failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to set requested mode\n");
  }
}

}  // namespace

colour_field efi_gop_mask_bits(uint32_t mask) {
  if (mask == 0) return {};
  const auto position = static_cast<uint8_t>(std::countr_zero(mask));
  return {.size = static_cast<uint8_t>(std::bit_width(mask >> position)), .position = position};
}

void efi_gop_apply_request(efi_graphics_output* gop) {
  switch (const efi_video_request& request = efi_video_option(); request.kind) {
    case video_choice::none: return;
    case video_choice::mode_number: return set_mode(gop, choose_by_number(gop, request.mode));
    case video_choice::resolution: return set_mode(gop, choose_by_resolution(gop));
    case video_choice::largest: return set_mode(gop, choose_largest(gop));
    case video_choice::list: return list_modes(gop);
  }
}

}  // namespace boot
