// CPUID in an SEV-ES guest, where the instruction raises #VC: the two ways to ask the hypervisor.
#pragma once

#include "early/sev/ghcb.h"

namespace boot {

namespace cpuid {
inline constexpr uint32_t extended_state = 0xd;
inline constexpr uint32_t encryption = 0x8000001f;
}  // namespace cpuid

// Bits of the encryption leaf.
namespace encryption_leaf {
inline constexpr uint32_t eax_sev = bit(1);
inline constexpr uint32_t eax_service_module = bit(28);
inline constexpr uint32_t ebx_encryption_bit = 0x3f;
inline constexpr uint32_t ebx_coherent_validation = bit(31);
}  // namespace encryption_leaf

inline constexpr uint32_t xss_msr = 0xda0;

struct cpuid_query {
  uint32_t leaf, subleaf;
  cpu::cpuid_result answer;
};

// Whether the sub-leaf selects the answer.
bool cpuid_has_subleaves(uint32_t leaf);

// XCR0, or its value at reset while it cannot be read.
uint64_t enabled_xcr0();

// Through the MSR protocol, which cannot pass a sub-leaf. Returns 0, error::invalid_argument for a
// query that needs one, or error::hypervisor_failed.
int ghcb_msr_cpuid(cpuid_query& query);

// Through the GHCB page, in a request that the caller has started. On success the page's RAX to RDX
// are valid.
bool ghcb_cpuid(ghcb& page, uint64_t leaf, uint64_t subleaf);

// The same two as callbacks for the CPUID table. A failure ends the guest.
using cpuid_callback = void (*)(ghcb* page, cpuid_query& query);
void ghcb_msr_cpuid_or_abort(ghcb* unused, cpuid_query& query);
void vc_cpuid_ghcb(ghcb* page, cpuid_query& query);

}  // namespace boot
