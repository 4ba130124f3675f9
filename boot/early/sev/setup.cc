#include "early/sev/setup.h"

#include <optional>

#include "core/boot_data.h"
#include "core/efi_tables.h"
#include "core/fatal.h"
#include "core/record.h"
#include "early/ident_map.h"
#include "early/sev/cpuid_table.h"
#include "early/sev/page_state.h"
#include "early/sev/service.h"
#include "early/sev/status.h"

namespace boot {
namespace {

constexpr uint32_t sev_status_msr = 0xc0010131;
constexpr uint32_t calling_area_msr = 0xc001f000;

// Any other SNP feature that the hypervisor has switched on needs help that the kernel cannot give.
constexpr uint64_t supported_status_bits = sev_status::sev | sev_status::sev_es | sev_status::snp |
                                           bit(7) | bit(8) | bit(9) | sev_status::secure_tsc |
                                           bit(14) | bit(17) | bit(18) | bit(23);

// The encryption leaf of a processor that has SEV.
std::optional<cpu::cpuid_result> probe_sev() {
  if (cpu::cpuid_leaf(cpuid::highest_extended_leaf).eax < cpuid::encryption) return {};
  const auto leaf = cpu::cpuid_leaf(cpuid::encryption);
  if (!(leaf.eax & encryption_leaf::eax_sev)) return {};
  snp_set_touch_after_validate(!(leaf.ebx & encryption_leaf::ebx_coherent_validation));
  return leaf;
}

const cc_blob* find_blob(const boot_record& record) {
  if (efi_config_tables tables{}; boot_efi_config_tables(record, tables) == 0) {
    if (const uint64_t address = boot_efi_vendor_table(record, tables, cc_blob::guid)) {
      return at<const cc_blob>(address);
    }
  }
  const boot_data_node* node = boot_data_find(record, boot_data_type::cc_blob_location);
  return node ? at<const cc_blob>(node->payload<cc_blob_location_payload>()->address) : nullptr;
}

// Only level 0 may change what level 1 can do with a page. Any page of ours serves for the attempt.
bool runs_at_vmpl0() {
  constexpr uint64_t no_permissions_for_vmpl1 = 1;
  return cpu::rmpadjust(ghcb_page_address(), no_permissions_for_vmpl1) == 0;
}

void find_service_module(const cc_blob& blob) {
  if (!blob.secrets_address || blob.secrets_size != page_size) {
    sev_guest_abort(sev_reason::secrets_page);
  }
  const auto& secrets = *at<const secrets_page>(blob.secrets_address);
  if (secrets.secrets_svsm_size == 0) sev_guest_abort(sev_reason::no_service_module);
  if (secrets.secrets_svsm_vmpl == 0) sev_guest_abort(sev_reason::service_level_zero);
  sev_service_level_set(secrets.secrets_svsm_vmpl);
  if (!is_aligned(secrets.secrets_svsm_caa, page_size)) sev_guest_abort(sev_reason::calling_area);
  sev_service_use(secrets.secrets_svsm_vmpl, secrets.secrets_svsm_caa);
  snp_cpuid_table_add_service_module();
}

// A guest whose later checks fail ends, so the kernel sees the blob only when all have passed.
const cc_blob* adopt_blob(boot_record* record) {
  const cc_blob* blob = record ? find_blob(*record) : nullptr;
  if (!blob) return nullptr;
  if (blob->magic != cc_blob::expected_magic) sev_guest_abort(sev_reason::snp_unsupported);
  snp_cpuid_table_install(*blob);
  record->cc_blob_phys = low_half(address_of(blob));
  return blob;
}

void check_hypervisor_for_snp() {
  if (ghcb_protocol_version() < ghcb_protocol_for_snp) sev_guest_abort(sev_reason::snp_unsupported);
  const uint64_t features = ghcb_hypervisor_features();
  if (!(features & hypervisor_feature::snp)) sev_guest_abort(sev_reason::snp_unsupported);
  if (sev_service_in_use() && !(features & hypervisor_feature::privilege_levels)) {
    sev_guest_abort(sev_reason::no_privilege_levels);
  }
}

}  // namespace

void sev_setup(boot_record* record) {
  if (record) record->cc_blob_phys = 0;
  if (!probe_sev()) return;
  const cc_blob* blob = adopt_blob(record);

  // The first answer came from the hypervisor. With a blob, this one comes from its table.
  const auto leaf = probe_sev();
  if (!leaf) {
    if (blob) stub_fatal("SEV-SNP support indicated by CC blob, but not CPUID.");
    return;
  }

  sev_status_word = cpu::read_msr(sev_status_msr);
  if (!(sev_status_word & sev_status::sev)) return;
  if ((sev_status_word & sev_status::sev_es) && !ghcb_protocol_negotiate()) {
    sev_guest_abort(sev_reason::protocol_unsupported);
  }
  if (sev_status_word & sev_status::snp) {
    // RMPADJUST raises #UD unless SNP is active.
    if (blob && !runs_at_vmpl0()) find_service_module(*blob);
    check_hypervisor_for_snp();
  } else if (blob) {
    stub_fatal("SEV-SNP supported indicated by CC blob, but not SEV status MSR.");
  }
  enc_mask = bit(leaf->ebx & encryption_leaf::ebx_encryption_bit);
}

uint64_t sev_status_read() { return probe_sev() ? cpu::read_msr(sev_status_msr) : 0; }

uint64_t snp_unsupported_bits(uint64_t status) {
  return status & sev_status::snp ? status & ~supported_status_bits : 0;
}

bool snp_active() {
  static bool active;
  if (active) return true;

  const auto leaf = probe_sev();
  active = leaf && (cpu::read_msr(sev_status_msr) & sev_status::snp);
  if (active && !sev_service_in_use() && (leaf->eax & encryption_leaf::eax_service_module)) {
    sev_service_use(sev_vmpl_unknown, cpu::read_msr(calling_area_msr));
  }
  return active;
}

void sev_map_blob_and_check(page_table& top) {
  // The kernel reads these before it can handle a page fault.
  const auto* blob = at<const cc_blob>(boot_record_ptr->cc_blob_phys);
  if ((sev_status_word & sev_status::snp) && blob) {
    ident_map_add(address_of(blob), address_of(blob + 1));
    ident_map_add(blob->cpuid_table_address, blob->cpuid_table_address + blob->cpuid_table_size);
  }
  sev_cbit_check64(top);
}

void snp_features_enforce() {
  const uint64_t unsupported = snp_unsupported_bits(sev_status_word);
  if (!unsupported) return;
  ghcb* page = ghcb_protocol_version() >= ghcb_protocol_for_snp ? ghcb_activate() : nullptr;
  if (!page) sev_guest_abort(sev_reason::snp_unsupported);
  ghcb_terminate(*page, sev_reason::snp_unsupported, unsupported);
}

}  // namespace boot
