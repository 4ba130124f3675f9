// The initial RAM disk: loaded, measured and published as a configuration table.
#pragma once

#include "firmware/option_files.h"

namespace boot {

// `image` is null when a loader entered the stub; "initrd=" is then not read. Finding no initrd is
// a success that leaves `initrd` untouched. A failure has printed its messages.
efi_status efi_initrd_fetch(const efi_loaded_image_protocol* image, address_limits limits,
                            memory_region& initrd);

}  // namespace boot
