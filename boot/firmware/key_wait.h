// Waiting for a key on the firmware's console.
#pragma once

#include "firmware/uefi/services.h"

namespace boot {

// The result is "timeout" when no key came, and "unsupported" without a console input.
efi_status efi_wait_key_timeout(uint64_t microseconds, efi_input_key& key);

}  // namespace boot
