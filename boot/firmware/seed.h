// Randomness from the firmware, for the stub and for the kernel's own generator.
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

efi_status efi_rng_bytes(size_t size, void* buffer);

// Installs a seed table that joins the firmware's randomness, the "RandomSeed" variable and a
// loader's earlier table. It warns about its own failures, none of which stops the boot.
void efi_seed_table_update();

}  // namespace boot
