// Leaving boot services.
#pragma once

#include "firmware/ram_map.h"

namespace boot {

// On success the firmware is gone: no call and no message may follow. The record then names the
// last memory map, and `extension` has room for its conversion.
efi_status exit_boot(boot_record& record, efi_handle image, ram_map_extension& extension);

}  // namespace boot
