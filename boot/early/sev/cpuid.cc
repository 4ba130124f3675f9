#include "early/sev/cpuid.h"

#include <algorithm>

#include "core/error.h"

namespace boot {

bool cpuid_has_subleaves(uint32_t leaf) {
  static constexpr uint32_t leaves[] = {0x4,  0x7,  0xb,  0xd,  0xf,  0x10, 0x12,      0x14,
                                        0x17, 0x18, 0x1d, 0x1e, 0x1f, 0x24, 0x8000001d};
  return std::ranges::find(leaves, leaf) != std::ranges::end(leaves);
}

uint64_t enabled_xcr0() {
  constexpr uint64_t x87_state_only = 1;
  return cpu::read_cr4() & cr4::os_xsave ? cpu::read_xcr0() : x87_state_only;
}

int ghcb_msr_cpuid(cpuid_query& query) {
  if (query.subleaf != 0 && cpuid_has_subleaves(query.leaf)) return error::invalid_argument;
  auto& [eax, ebx, ecx, edx] = query.answer;
  uint32_t index = 0;
  for (uint32_t* value : {&eax, &ebx, &ecx, &edx}) {
    if (!ghcb_msr_cpuid_register(query.leaf, index++, *value)) return error::hypervisor_failed;
  }
  return 0;
}

bool ghcb_cpuid(ghcb& page, uint64_t leaf, uint64_t subleaf) {
  using enum ghcb_field;
  page.set(rax, leaf);
  page.set(rcx, subleaf);
  page.set(xcr0, enabled_xcr0());
  return ghcb_exit_call(page, ghcb_exit::cpuid, 0, 0) && page.are_valid(rax, rbx, rcx, rdx);
}

void ghcb_msr_cpuid_or_abort(ghcb* /*unused*/, cpuid_query& query) {
  if (ghcb_msr_cpuid(query) != 0) sev_guest_abort(sev_reason::cpuid_request);
}

void vc_cpuid_ghcb(ghcb* page, cpuid_query& query) {
  using enum ghcb_field;
  if (!ghcb_cpuid(*page, query.leaf, query.subleaf)) sev_guest_abort(sev_reason::cpuid_request);
  query.answer = {low_half(page->get(rax)), low_half(page->get(rbx)), low_half(page->get(rcx)),
                  low_half(page->get(rdx))};
}

}  // namespace boot
