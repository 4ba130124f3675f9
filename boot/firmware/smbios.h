// Finding an SMBIOS structure and its strings.
#pragma once

#include <stdint.h>

namespace boot {

enum class smbios_type : uint8_t { system_information = 1, end_of_table = 127 };

// The head of a structure's formatted area. Behind that area come its strings and one more NUL.
struct [[gnu::packed]] smbios_record {
  smbios_type type;
  uint8_t length;
  uint16_t handle;
};

// The members are string numbers.
struct [[gnu::packed]] smbios_system_information : smbios_record {
  uint8_t manufacturer;
  uint8_t product_name;
};

// The first structure of the type, or null: from the firmware's protocol, and from the table.
const smbios_record* efi_smbios_record_find(smbios_type type);
const smbios_record* efi_smbios_table_record(smbios_type type);

// Strings count from 1, and 0 gives the first too. A later one that the structure lacks is null.
const char* efi_smbios_string(const smbios_record& record, uint8_t number);

}  // namespace boot
