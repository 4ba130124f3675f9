#include "firmware/secure_boot.h"

#include "firmware/console.h"
#include "firmware/system.h"

namespace boot {
namespace {

constexpr efi_guid first_stage_loader_guid = "605dab50-e046-4300-abb6-3dd810dd8b23"_guid;

secure_boot efi_secure_boot_cache = secure_boot::not_filled;

efi_status read_byte(const char16_t* name, const efi_guid& vendor, uint8_t& value,
                     uint32_t* attributes = nullptr) {
  efi_size size = sizeof(value);
  return efi_variable_read(name, vendor, attributes, size, &value);
}

// A loader that ran before us says so when the owner has switched its checks off. Anyone could
// have written a non-volatile variable, so only one that was made during this boot counts.
bool disabled_by_loader() {
  uint8_t disabled = 0;
  uint32_t attributes = 0;
  return !read_byte(u"MokSBStateRT", first_stage_loader_guid, disabled, &attributes).failed() &&
         !(attributes & efi_variable_non_volatile) && disabled == 1;
}

secure_boot read_state() {
  uint8_t enabled = 0;
  const efi_status status = read_byte(u"SecureBoot", efi_global_variable_guid, enabled);
  if (status == efi_status::not_found) return secure_boot::disabled;
  if (status.failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
    return secure_boot::unknown;
  }

  uint8_t setup_mode = 0;
  read_byte(u"SetupMode", efi_global_variable_guid, setup_mode);
  if (!enabled || setup_mode == 1 || disabled_by_loader()) return secure_boot::disabled;

  efi_con_printf(LEVEL_INFO "UEFI Secure Boot is enabled.\n");
  return secure_boot::enabled;
}

}  // namespace

secure_boot efi_secure_boot_state() {
  if (efi_secure_boot_cache == secure_boot::not_filled) efi_secure_boot_cache = read_state();
  return efi_secure_boot_cache;
}

}  // namespace boot
