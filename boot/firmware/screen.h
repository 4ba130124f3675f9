// The frame buffer that the kernel starts with.
#pragma once

#include "core/boot_record.h"
#include "firmware/uefi/types.h"

namespace boot {

// Picks a graphics output, sets the requested mode and describes the result in two records that
// the caller has zeroed. They stay so when there is no usable output.
efi_status efi_screen_record_fill(screen_record& screen, edid_block& edid);

}  // namespace boot
