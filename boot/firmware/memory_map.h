// Snapshots of the firmware's memory map.
#pragma once

#include "firmware/allocation.h"

namespace boot {

// The kernel finds the last snapshot as a configuration table. The descriptors follow.
struct boot_memmap_record {
  static constexpr efi_guid guid = "800f683f-d08b-423a-a293-965c3c6fe2b4"_guid;

  efi_size memory_map_size;
  efi_uintn descriptor_size;
  uint32_t descriptor_version;
  efi_uintn map_key;
  uint64_t buffer_size;

  uint64_t descriptors_address() const { return address_of(this + 1); }
  efi_descriptors descriptors() const {
    return {descriptors_address(), memory_map_size, descriptor_size};
  }
};
static_assert(sizeof(boot_memmap_record) == 40);

// Every allocation can add descriptors, also the one that makes room for the map.
inline constexpr uint64_t spare_descriptors = 32;

enum class publish : bool { no, yes };

// A failure leaves nothing allocated and nothing installed.
efi_status efi_memory_map_snapshot(efi_pool<boot_memmap_record>& map, publish as_table);

// Reads the map again into the same record. It allocates nothing.
efi_status efi_memory_map_refresh(boot_memmap_record& map);

}  // namespace boot
