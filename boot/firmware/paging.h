// The change between 4- and 5-level paging on the firmware road.
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

// Sets aside what a switch needs, while the firmware can still allocate. Where no switch is
// possible it succeeds without doing anything.
efi_status efi_setup_5level_paging();

// For after boot services. When it switches, interrupts are off from then on, and the kernel starts
// on the stub's descriptor table with null data and stack selectors.
void efi_paging_mode_switch();

// Loads null into the data and stack segment registers. In assembly.
extern "C" void efi_data_segments_clear();

}  // namespace boot
