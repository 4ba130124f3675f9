// The firmware's interfaces to the permissions and the acceptance of memory.
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

// UEFI, chapter 37.
struct efi_memory_attribute_protocol {
  static constexpr efi_guid guid = "f4560cf6-40ec-4b4a-a192-bf1d57d0b189"_guid;

  using change = efi_function<efi_status(efi_memory_attribute_protocol*, uint64_t base,
                                         uint64_t length, uint64_t attributes)>;

  efi_unused get_memory_attributes;
  change set_memory_attributes, clear_memory_attributes;
};

enum class efi_gcd_memory_type : uint32_t { system_memory = 2, more_reliable = 5 };

// The members that we read lie at the same offsets on both firmware widths.
struct efi_gcd_memory_space {
  uint64_t base;
  uint64_t length;
  uint64_t capabilities;
  uint64_t attributes;
  efi_gcd_memory_type type;
  efi_unused image_handle, device_handle;
};

// A configuration table (Platform Initialization, volume 2).
struct efi_dxe_services_table {
  static constexpr efi_guid guid = "05ad34ba-6f02-4214-952e-4da0398e2bb9"_guid;
  static constexpr uint64_t signature = 0x565245535f455844;  // "DXE_SERV"

  efi_table_header header;
  efi_unused add_memory_space, allocate_memory_space, free_memory_space, remove_memory_space;
  efi_function<efi_status(uint64_t address, efi_gcd_memory_space*)> get_memory_space_descriptor;
  efi_function<efi_status(uint64_t base, uint64_t length, uint64_t attributes)>
      set_memory_space_attributes;
};

// Tells the firmware that the operating system can deal with unaccepted memory.
struct efi_memory_acceptance {
  static constexpr efi_guid guid = "c5a010fe-38a7-4531-8a4a-0500d2fd1649"_guid;

  efi_function<efi_status(efi_memory_acceptance*)> announce_support;
};

}  // namespace boot
