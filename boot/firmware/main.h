// The firmware road, from any of its four entries to the kernel.
#pragma once

#include "core/boot_record.h"
#include "firmware/uefi/services.h"

namespace boot {

extern "C" {

// `record` is the hand-over loader's, or null when the firmware started the image itself. A failure
// ends in the firmware's Exit, or returns from the 32-bit PE entry, or from a hand-over entry whose
// handle Exit refuses.
[[noreturn]] void efi_stub_entry(efi_handle image, efi_system* system, boot_record* record);

// Set by the 32-bit PE entry. A loader calls it on an image that the firmware has loaded but never
// started, and for such an image Exit does not return to anyone: it unloads the image and returns.
extern bool image_entry32_caller_saved;

// Set by the hand-over entries. Their loader passes a handle for Exit, and when that is not the
// running image's, Exit refuses and the failure returns to the loader.
extern bool handover_caller_saved;

// Leaves long mode and returns the status from whichever 32-bit entry was taken, in the state that
// its caller left: the caller's stack, registers, descriptor table, paging and interrupts.
[[noreturn]] void entry32_caller_return(uint32_t status);

// Returns the status from the 64-bit hand-over entry, on the caller's stack and with the registers
// that its convention keeps.
[[noreturn]] void handover_caller_return64(uint64_t status);

}  // extern "C"

}  // namespace boot
