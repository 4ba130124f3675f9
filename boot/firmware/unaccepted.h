// Unaccepted memory on the firmware road. Accepting is slow, so the stub leaves to the kernel all
// that a bitmap of 2 MiB units can describe.
#pragma once

#include "core/efi_memory_map.h"
#include "firmware/uefi/types.h"

namespace boot {

// Tells firmware that asks to be told that it may leave memory unaccepted.
void efi_memory_acceptance_call();

// Installs a table with an empty bitmap that spans the map's unaccepted memory, if there is any. A
// table that exists already is used as it is.
efi_status unaccepted_table_create(const efi_descriptors& descriptors);

// Marks the range's whole units in the table, and accepts the rest at once. It calls no firmware.
void unaccepted_range_process(uint64_t start, uint64_t end);

}  // namespace boot
