// The modes of a graphics output, and the choice among them that the "video" option asks for.
#pragma once

#include "core/boot_record.h"
#include "firmware/uefi/call.h"
#include "firmware/uefi/graphics.h"

namespace boot {

template <typename Member>
Member efi_gop_state(const efi_graphics_output* gop, Member efi_graphics_mode::*member) {
  return efi_get(efi_get(gop, &efi_graphics_output::mode), member);
}

// Whether the mode has a frame buffer that the kernel can draw in.
inline bool efi_gop_usable(const efi_graphics_mode_info& info) {
  return info.pixel_format < efi_pixel_format::blt_only;
}

// The span from the mask's lowest to its highest set bit.
colour_field efi_gop_mask_bits(uint32_t mask);

// A request that cannot be met leaves the current mode.
void efi_gop_apply_request(efi_graphics_output* gop);

}  // namespace boot
