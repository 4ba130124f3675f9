// The kernel's memory map, made from the firmware's last one.
#pragma once

#include "core/boot_data.h"
#include "firmware/uefi/types.h"

namespace boot {

// Room for the entries that do not fit the boot record. It is set aside while the firmware can
// still allocate.
struct ram_map_extension {
  boot_data_node* node = nullptr;
  uint64_t capacity = 0;  // In entries.
};

// `descriptor_count` is the map's size now. It allows for some growth.
efi_status efi_ram_map_ext_alloc(uint32_t descriptor_count, ram_map_extension& extension);

// For after boot services: it calls no firmware, and halts when the entries do not fit.
void efi_ram_map_setup(boot_record& record, ram_map_extension extension);

}  // namespace boot
