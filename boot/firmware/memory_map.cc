#include "firmware/memory_map.h"

namespace boot {
namespace {

efi_status get_memory_map(boot_memmap_record& map, void* buffer) {
  map.memory_map_size = map.buffer_size;
  return efi_call(boot_services(), &efi_boot_services::get_memory_map, &map.memory_map_size, buffer,
                  &map.map_key, &map.descriptor_size, &map.descriptor_version);
}

// Installing a table allocates, so it comes before the map is read.
efi_status install_and_read(boot_memmap_record& map) {
  if (auto status = efi_install_config_table(boot_memmap_record::guid, &map); status.failed()) {
    return status;
  }
  const efi_status status = efi_memory_map_refresh(map);
  if (status.failed()) efi_install_config_table(boot_memmap_record::guid, nullptr);
  return status;
}

}  // namespace

efi_status efi_memory_map_snapshot(efi_pool<boot_memmap_record>& map, publish as_table) {
  boot_memmap_record header{};
  if (get_memory_map(header, nullptr) != efi_status::buffer_too_small) {
    return efi_status::load_error;
  }
  header.buffer_size = header.memory_map_size + spare_descriptors * header.descriptor_size;

  const bool published = as_table == publish::yes;
  const auto type = published ? efi_memory_type::acpi_reclaim : efi_memory_type::loader_data;
  if (auto status = map.allocate(type, sizeof(header) + header.buffer_size); status.failed()) {
    return status;
  }
  *map = header;

  const efi_status status = published ? install_and_read(*map) : efi_memory_map_refresh(*map);
  if (status.failed()) map.reset();
  return status;
}

efi_status efi_memory_map_refresh(boot_memmap_record& map) {
  return get_memory_map(map, at(map.descriptors_address()));
}

}  // namespace boot
