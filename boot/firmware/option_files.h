// Loads all files that one option of the load options names, back to back.
#pragma once

#include <span>

#include "firmware/allocation.h"
#include "firmware/uefi/files.h"

namespace boot {

// Highest addresses of the last byte. The hard limit applies when there is no room below the soft.
struct address_limits {
  uint64_t soft, hard;
};

struct file_contents {
  efi_pages pages;
  uint64_t size = 0;

  memory_region region() const { return {pages.address(), size}; }
};

// `option` is the text in front of each file name. The result is "not ready" when no occurrence
// names a file with content.
efi_status efi_load_option_files(const efi_loaded_image_protocol* image,
                                 std::span<const char16_t> option, address_limits limits,
                                 file_contents& contents);

}  // namespace boot
