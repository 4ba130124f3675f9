// Whether the firmware enforced Secure Boot.
#pragma once

#include "core/boot_record.h"

namespace boot {

secure_boot efi_secure_boot_state();

}  // namespace boot
