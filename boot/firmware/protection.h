// Makes code executable on firmware that maps what it allocates as non-executable.
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

// Looks up the two interfaces that can do it. Firmware may have neither.
void efi_protection_find_services();

// With the memory attribute protocol the range becomes read-only and executable, and a failure is
// returned. With only the DXE services it becomes executable, and a failure is just a warning.
efi_status efi_memory_range_protect(uint64_t start, uint64_t size);

}  // namespace boot
