// The confidential-computing blob, in which the firmware names an SNP guest's two special pages.
#pragma once

#include "core/address.h"
#include "core/efi_guid.h"

namespace boot {

struct [[gnu::packed]] cc_blob {
  static constexpr efi_guid guid = "067b1f5f-cf26-44c5-8554-93d777912d42"_guid;
  static constexpr uint32_t expected_magic = 0x45444d41;  // "AMDE"

  uint32_t magic;
  uint32_t unread1;
  uint64_t secrets_address;
  uint32_t secrets_size;
  uint32_t unread2;
  uint64_t cpuid_table_address;
  uint32_t cpuid_table_size;
  uint32_t unread3;
};
static_assert(sizeof(cc_blob) == 40);

// What the secrets page says about the service module.
struct [[gnu::packed]] secrets_page {
  uint8_t unread1[0x148];
  uint64_t secrets_svsm_size;
  uint64_t secrets_svsm_caa;  // The calling area.
  uint32_t unread2;
  uint8_t secrets_svsm_vmpl;  // The level that the guest runs at.
};
static_assert(offsetof(secrets_page, secrets_svsm_vmpl) == 0x15c);

}  // namespace boot
