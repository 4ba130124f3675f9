// The firmware road, from any of its four entries to the kernel.
#pragma once

#include "core/boot_record.h"
#include "firmware/uefi/services.h"

namespace boot {

extern "C" {

// `record` is the hand-over loader's, or null when the firmware started the image itself. A failure
// ends in the firmware's Exit, or returns from the 32-bit PE entry.
[[noreturn]] void efi_stub_entry(efi_handle image, efi_system* system, boot_record* record);

// Set by the 32-bit PE entry. A loader calls it on an image that the firmware has loaded but never
// started, and for such an image Exit does not return to anyone: it unloads the image and returns.
extern bool mixed_caller_saved;

// Leaves long mode and returns the status from the 32-bit PE entry, in the state that its caller
// left: the caller's stack, registers, descriptor table, paging and interrupts.
[[noreturn]] void mixed_caller_return(uint32_t status);

}  // extern "C"

}  // namespace boot
