// Finds out whether we are an SEV, SEV-ES or SEV-SNP guest, and prepares for it. Failures print
// nothing: they ask the hypervisor to end the guest.
#pragma once

#include "core/boot_record.h"
#include "early/page_table.h"

namespace boot {

// Sets enc_mask and sev_status_word. Without a record there is no search for the SNP blob.
extern "C" void sev_setup(boot_record* record);

// These three work before sev_setup, which the firmware road runs last.
uint64_t sev_status_read();  // 0 on a processor without SEV.
uint64_t snp_unsupported_bits(uint64_t status);
bool snp_active();

// The last steps of making the legacy road's identity map: before the switch to it, and after.
void sev_map_blob_and_check(page_table& top);
void snp_features_enforce();

// In cbit_check.S. Halts when the tables do not carry the true encryption bit.
extern "C" void sev_cbit_check64(page_table& top);

}  // namespace boot
