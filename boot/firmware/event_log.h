// The firmware's measurement log, copied for the kernel: the original goes with boot services.
#pragma once

namespace boot {

void efi_tpm_log_publish();

}  // namespace boot
