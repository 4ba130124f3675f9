// Option ROMs for the kernel. Some exist only in the firmware's memory, not on their devices.
#pragma once

#include "core/boot_record.h"

namespace boot {

// Appends one node for each ROM. A ROM that cannot be copied is left out.
void efi_pci_roms_collect(boot_record& record);

}  // namespace boot
