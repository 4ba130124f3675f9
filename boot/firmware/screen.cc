#include "firmware/screen.h"

#include "core/memory.h"
#include "firmware/graphics_mode.h"
#include "firmware/handles.h"

namespace boot {
namespace {

struct graphics_device {
  efi_handle handle = nullptr;
  efi_graphics_output* gop = nullptr;
};

// The console splitter offers a graphics output too, but only real devices carry the console mark.
graphics_device choose_device(const efi_handles& handles) {
  graphics_device first_usable;
  for (efi_handle handle : handles) {
    efi_graphics_output* gop;
    if (efi_handle_protocol(handle, gop).failed()) continue;
    if (!efi_gop_usable(*efi_gop_state(gop, &efi_graphics_mode::info))) continue;
    if (efi_console_out_device * mark; !efi_handle_protocol(handle, mark).failed()) {
      return {handle, gop};
    }
    if (!first_usable.gop) first_usable = {handle, gop};
  }
  return first_usable;
}

efi_pixel_masks masks_of(const efi_graphics_mode_info& info) {
  constexpr uint32_t byte0 = 0xff, byte1 = byte0 << 8, byte2 = byte0 << 16, byte3 = byte0 << 24;
  switch (info.pixel_format) {
    case efi_pixel_format::rgb: return {byte0, byte1, byte2, byte3};
    case efi_pixel_format::bgr: return {byte2, byte1, byte0, byte3};
    default: return info.pixel_masks;
  }
}

void describe_frame_buffer(const efi_graphics_output* gop, screen_record& screen) {
  const efi_graphics_mode_info& info = *efi_gop_state(gop, &efi_graphics_mode::info);
  const uint64_t base = efi_gop_state(gop, &efi_graphics_mode::frame_buffer_base);

  screen.video_kind = video_kind::firmware_frame_buffer;
  screen.fb_width = info.horizontal_resolution;
  screen.fb_height = info.vertical_resolution;
  screen.fb_pages = 1;
  screen.fb_base = low_half(base);
  screen.fb_base_high = high_half(base);
  screen.fb_capabilities = fb_capability::from_firmware;
  if (screen.fb_base_high) screen.fb_capabilities |= fb_capability::base_high_valid;

  const efi_pixel_masks masks = masks_of(info);
  const colour_fields colours{efi_gop_mask_bits(masks.red), efi_gop_mask_bits(masks.green),
                              efi_gop_mask_bits(masks.blue), efi_gop_mask_bits(masks.reserved)};
  screen.fb_colour_fields = colours;
  screen.fb_depth =
      colours.red.size + colours.green.size + colours.blue.size + colours.reserved.size;
  screen.fb_line_length = screen.fb_depth * info.pixels_per_scan_line / 8;
  screen.fb_size = uint32_t{screen.fb_line_length} * screen.fb_height;
}

void copy_edid(efi_handle device, edid_block& block) {
  efi_edid* edid;
  if (efi_handle_protocol(device, edid, efi_edid::active_guid).failed() &&
      efi_handle_protocol(device, edid, efi_edid::discovered_guid).failed()) {
    return;
  }
  const uint8_t* bytes = efi_get(edid, &efi_edid::bytes);
  if (bytes && efi_get(edid, &efi_edid::size) >= sizeof(block)) {
    memcpy(&block, bytes, sizeof(block));
  }
}

}  // namespace

efi_status efi_screen_record_fill(screen_record& screen, edid_block& edid) {
  const efi_handles handles(efi_graphics_output::guid);
  if (handles.status().failed()) return handles.status();
  const auto [handle, gop] = choose_device(handles);
  if (!gop) return efi_status::not_found;

  efi_gop_apply_request(gop);
  describe_frame_buffer(gop, screen);
  copy_edid(handle, edid);
  return efi_status::success;
}

}  // namespace boot
