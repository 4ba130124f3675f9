// What the rest of the stub knows of AMD SEV. Both words are 0 outside an SEV guest.
#pragma once

#include "core/address.h"

namespace boot {

// Bits of the SEV status register.
namespace sev_status {
inline constexpr uint64_t sev = bit(0);
inline constexpr uint64_t sev_es = bit(1);
inline constexpr uint64_t snp = bit(2);
inline constexpr uint64_t secure_tsc = bit(11);
}  // namespace sev_status

extern "C" {
extern uint64_t enc_mask;         // The page-table bit that marks memory as encrypted.
extern uint64_t sev_status_word;  // A copy of the SEV status register.
}

}  // namespace boot
