// Keeps devices from writing to memory until the kernel has set up its own protection.
#pragma once

namespace boot {

// The last use of the firmware's drivers: it disconnects most of them.
void efi_pci_busmaster_disable();

}  // namespace boot
