// Moves 4 KiB pages of an SNP guest between private and shared. Any failure ends the guest.
#pragma once

#include <stdint.h>

namespace boot {

// These do nothing unless sev_setup has found SNP.
void snp_page_private(uint64_t page);
void snp_page_shared(uint64_t page);

// For a caller that has asked snp_active.
void snp_range_private(uint64_t start, uint64_t end);

// Some processors need each page read after it is validated, to evict what the cache holds of it.
void snp_set_touch_after_validate(bool needed);

}  // namespace boot
