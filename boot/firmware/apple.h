// What only firmware of the vendor "Apple" offers or needs. Nothing here stops the boot.
#pragma once

#include "core/boot_record.h"

namespace boot {

// Appends the firmware's device properties as a node.
void efi_apple_properties_collect(boot_record& record);

// Some models switch devices off unless they are told that their own system is booting. For 64-bit
// firmware only.
void efi_apple_os_identify();

}  // namespace boot
