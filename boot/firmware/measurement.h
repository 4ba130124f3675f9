// Measures what the stub hands to the kernel into PCR 9, or into what stands for it in a
// confidential guest.
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

enum class measured_event : int { initrd = 0, load_options = 1 };

// Without a measurement protocol it returns "unsupported" silently. Other failures get a warning.
efi_status efi_tpm_measure_data(memory_region data, measured_event event);

}  // namespace boot
