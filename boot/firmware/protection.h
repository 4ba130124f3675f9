// Makes code executable on firmware that maps what it allocates as non-executable.
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

// Looks up the two interfaces that can do it. Firmware may have neither.
void efi_protection_find_services();

// With the memory attribute protocol the range becomes read-only and executable, and a failure is
// returned. With only the DXE services it becomes executable, and a failure is just a warning.
efi_status efi_memory_range_protect(uint64_t start, uint64_t size);

// Makes what was made read-only inside the pages writable again, so that they can go back to the
// firmware. False when the firmware refuses: the pages must then stay allocated.
bool efi_memory_range_release(memory_region pages);

}  // namespace boot
