// The firmware's configuration tables as the boot record names them, for code that runs when boot
// services are gone.
#pragma once

#include "core/boot_record.h"
#include "core/efi_guid.h"

namespace boot {

enum class efi_kind { firmware64, firmware32, none };

// The firmware's array of {GUID, table address} entries.
struct efi_config_tables {
  uint64_t address;
  uint32_t count;
};

efi_kind boot_efi_kind(const boot_record& record);

// The system table's address, or 0.
uint64_t boot_efi_systab(const boot_record& record);

// Returns 0, or error::invalid_argument when the record names no firmware or no system table.
int boot_efi_config_tables(const boot_record& record, efi_config_tables& tables);

// The address of the first table with the GUID, or 0.
uint64_t boot_efi_vendor_table(const boot_record& record, efi_config_tables tables,
                               const efi_guid& guid);

// The same search for callers that know the firmware without a record.
uint64_t efi_config_table_search(efi_kind kind, efi_config_tables tables, const efi_guid& guid);

}  // namespace boot
