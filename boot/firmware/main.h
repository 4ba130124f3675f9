// The firmware road, from any of its four entries to the kernel.
#pragma once

#include "core/boot_record.h"
#include "firmware/uefi/services.h"

namespace boot {

// `record` is the hand-over loader's, or null when the firmware started the image itself. A failure
// ends in the firmware's Exit.
extern "C" [[noreturn]] void efi_stub_entry(efi_handle image, efi_system* system,
                                            boot_record* record);

}  // namespace boot
