// The change between 4- and 5-level paging on the firmware road.
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

// Sets aside what a switch needs, while the firmware can still allocate. Where no switch is
// possible it succeeds without doing anything.
efi_status efi_setup_5level_paging();

// For after boot services. When it switches, interrupts are off from then on.
void efi_paging_mode_switch();

}  // namespace boot
