// The load options: the UTF-16 text that the firmware starts an image with.
#pragma once

#include <span>

#include "firmware/allocation.h"
#include "firmware/uefi/files.h"

namespace boot {

// Not necessarily terminated.
using utf16_text = std::span<const utf16_unit>;

utf16_text efi_load_options_text(const efi_loaded_image_protocol* image);

// Measures the options and converts them to a UTF-8 command line. Empty when memory is short.
efi_pool<char> efi_load_options_to_cmdline(const efi_loaded_image_protocol* image);

}  // namespace boot
