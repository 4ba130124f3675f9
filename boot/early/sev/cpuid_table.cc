#include "early/sev/cpuid_table.h"

#include <algorithm>
#include <span>

#include "core/error.h"
#include "core/memory.h"

namespace boot {
namespace {

constexpr uint32_t topology_leaf = 0xb;
constexpr uint32_t highest_hypervisor_leaf = 0x40000000;
constexpr uint32_t extended_topology_leaf = 0x8000001e;

// The components of the extended state that every save area has.
constexpr uint64_t x87_state = bit(0);
constexpr uint64_t sse_state = bit(1);
constexpr uint32_t first_optional_component = 2;

struct snp_cpuid_entry {
  uint32_t leaf, subleaf;
  uint64_t xcr0_in, xss_in;  // The registers that the answer was computed for.
  cpu::cpuid_result answer;
  uint64_t reserved;
};

struct snp_cpuid_page {
  uint32_t count;
  uint8_t reserved[12];
  snp_cpuid_entry entries[64];
};
static_assert(sizeof(snp_cpuid_page) == 0xc10);

// These are set before the move.
[[gnu::section(".data")]] snp_cpuid_page table = {};
[[gnu::section(".data")]] uint32_t cpuid_std_max = 0;
[[gnu::section(".data")]] uint32_t cpuid_hyp_max = 0;
[[gnu::section(".data")]] uint32_t cpuid_ext_max = 0;

std::span<snp_cpuid_entry> entries() { return {table.entries, table.count}; }

bool describes_save_area(const cpuid_query& query) {
  return query.leaf == cpuid::extended_state && query.subleaf < first_optional_component;
}

bool answers(const snp_cpuid_entry& entry, const cpuid_query& query) {
  if (entry.leaf != query.leaf) return false;
  if (cpuid_has_subleaves(query.leaf) && entry.subleaf != query.subleaf) return false;
  // Of the entries for different sets of components we take the basic one, and compute the size.
  return !describes_save_area(query) ||
         ((entry.xcr0_in & ~sse_state) == x87_state && !entry.xss_in);
}

bool leaf_exists(uint32_t leaf) {
  return leaf <= cpuid_std_max || (leaf >= highest_hypervisor_leaf && leaf <= cpuid_hyp_max) ||
         (leaf >= cpuid::highest_extended_leaf && leaf <= cpuid_ext_max);
}

int compute_save_area_size(cpuid_query& query) {
  constexpr uint32_t eax_xsavec = bit(1), eax_xsaves = bit(3);
  constexpr uint32_t legacy_area_and_header_size = 512 + 64;

  uint64_t missing = enabled_xcr0();
  const bool compacted = query.subleaf == 1;
  if (compacted) {
    if (!(query.answer.eax & (eax_xsavec | eax_xsaves))) return error::invalid_argument;
    if (query.answer.eax & eax_xsaves) missing |= cpu::read_msr(xss_msr);
  }
  missing &= ~(x87_state | sse_state);

  uint32_t size = legacy_area_and_header_size;
  for (const auto& [leaf, component, xcr0_in, xss_in, answer, reserved] : entries()) {
    if (leaf != cpuid::extended_state || component >= 64 || !(missing & bit(component))) continue;
    missing &= ~bit(component);
    const uint32_t component_size = answer.eax, component_offset = answer.ebx;
    size = compacted ? size + component_size : std::max(size, component_offset + component_size);
  }
  if (missing) return error::invalid_argument;
  query.answer.ebx = size;
  return 0;
}

void take_bits(uint32_t& value, uint32_t source, uint32_t mask) {
  value = (value & ~mask) | (source & mask);
}

// Fills in what depends on this processor's identity and on its control registers.
int complete(cpuid_callback ask_hypervisor, ghcb* page, cpuid_query& query) {
  constexpr uint32_t ebx_apic_id = 0xff000000, edx_apic = bit(9), ecx_os_xsave = bit(27);
  constexpr uint32_t ecx_os_protection_keys = bit(4);
  constexpr uint32_t ebx_core_id = 0xff, ecx_node_id = 0xff;

  const auto hypervisor_answer = [&](uint32_t subleaf) {
    cpuid_query own_query{query.leaf, subleaf, query.answer};
    ask_hypervisor(page, own_query);
    return own_query.answer;
  };
  cpu::cpuid_result& answer = query.answer;

  switch (query.leaf) {
    case cpuid::features: {
      const auto live = hypervisor_answer(query.subleaf);
      take_bits(answer.ebx, live.ebx, ebx_apic_id);
      take_bits(answer.edx, live.edx, edx_apic);
      if (cpu::read_cr4() & cr4::os_xsave) answer.ecx |= ecx_os_xsave;
      break;
    }
    case cpuid::structured_features:
      answer.ecx &= ~ecx_os_protection_keys;
      if (cpu::read_cr4() & cr4::protection_keys) answer.ecx |= ecx_os_protection_keys;
      break;
    case topology_leaf:
      answer.edx = hypervisor_answer(0).edx;  // The x2APIC ID, the same in every sub-leaf.
      break;
    case extended_topology_leaf: {
      const auto live = hypervisor_answer(query.subleaf);
      answer.eax = live.eax;  // The extended APIC ID.
      take_bits(answer.ebx, live.ebx, ebx_core_id);
      take_bits(answer.ecx, live.ecx, ecx_node_id);
      break;
    }
    default: break;
  }
  return describes_save_area(query) ? compute_save_area_size(query) : 0;
}

}  // namespace

void snp_cpuid_table_install(const cc_blob& blob) {
  if (!blob.cpuid_table_address || blob.cpuid_table_size < page_size) {
    sev_guest_abort(sev_reason::cpuid_table);
  }
  memcpy(&table, at(blob.cpuid_table_address), sizeof(table));
  if (table.count == 0 || table.count > std::size(table.entries)) {
    sev_guest_abort(sev_reason::cpuid_table);
  }

  for (const snp_cpuid_entry& entry : entries()) {
    if (entry.leaf == cpuid::highest_standard_leaf) cpuid_std_max = entry.answer.eax;
    if (entry.leaf == highest_hypervisor_leaf) cpuid_hyp_max = entry.answer.eax;
    if (entry.leaf == cpuid::highest_extended_leaf) cpuid_ext_max = entry.answer.eax;
  }
}

void snp_cpuid_table_add_service_module() {
  for (snp_cpuid_entry& entry : entries()) {
    if (entry.leaf == cpuid::encryption) entry.answer.eax |= encryption_leaf::eax_service_module;
  }
}

int snp_cpuid_lookup(cpuid_callback ask_hypervisor, ghcb* page, cpuid_query& query) {
  if (entries().empty()) return error::not_available;

  // The table may leave out a leaf whose answer is all zeros.
  const auto entry = std::ranges::find_if(entries(), [&](auto& e) { return answers(e, query); });
  const bool found = entry != entries().end();
  query.answer = found ? entry->answer : cpu::cpuid_result{};
  return found || leaf_exists(query.leaf) ? complete(ask_hypervisor, page, query) : 0;
}

}  // namespace boot
