#include "firmware/system.h"

#include "core/efi_tables.h"

namespace boot {

efi_system* efi_system_table;

efi_boot_services* boot_services() { return efi_get(efi_system_table, &efi_system::boot_services); }

efi_runtime_services* runtime_services() {
  return efi_get(efi_system_table, &efi_system::runtime_services);
}

bool efi_vendor_is(const char16_t* name) {
  const char16_t* vendor = efi_get(efi_system_table, &efi_system::firmware_vendor);
  if (!vendor) return false;
  for (; *name && *name == *vendor; ++name) ++vendor;
  return *name == *vendor;
}

void* efi_find_config_table(const efi_guid& guid) {
  const efi_config_tables tables{
      .address = address_of(efi_get(efi_system_table, &efi_system::config_tables)),
      .count = low_half(efi_get(efi_system_table, &efi_system::config_table_count))};
  const efi_kind kind = efi_is_64bit ? efi_kind::firmware64 : efi_kind::firmware32;
  return at(efi_config_table_search(kind, tables, guid));
}

efi_status efi_install_config_table(const efi_guid& guid, void* table) {
  return efi_call(boot_services(), &efi_boot_services::install_configuration_table, &guid, table);
}

efi_status efi_variable_read(const char16_t* name, const efi_guid& vendor, uint32_t* attributes,
                             efi_size& size, void* buffer) {
  return efi_call(runtime_services(), &efi_runtime_services::get_variable, name, &vendor,
                  attributes, &size, buffer);
}

}  // namespace boot
