#include "firmware/exit_boot.h"

#include "firmware/handed_to_kernel.h"
#include "firmware/memory_map.h"
#include "firmware/options.h"
#include "firmware/pci_dma.h"
#include "firmware/unaccepted.h"

namespace boot {
namespace {

// The memory map is the truth. This is only for code that cannot read one.
constexpr uint32_t nominal_high_memory_kib = 32 * mib / kib;

// The conversion of the last map can allocate nothing, so all it needs is sized from this one.
efi_status prepare_conversion(ram_map_extension& extension) {
  efi_pool<boot_memmap_record> map;
  if (auto status = efi_memory_map_snapshot(map, publish::no); status.failed()) return status;
  const efi_descriptors descriptors = map->descriptors();
  if (auto status = efi_ram_map_ext_alloc(descriptors.size(), extension); status.failed()) {
    return status;
  }
  return unaccepted_table_create(descriptors);
}

void efi_exit_boot_fill_info(const boot_memmap_record& map, firmware_info& info) {
  info = {
      .loader_signature =
          efi_is_64bit ? loader_signature::firmware64 : loader_signature::firmware32,
      .system_table = low_half(address_of(efi_system_table)),
      .descriptor_size = low_half(map.descriptor_size),
      .descriptor_version = map.descriptor_version,
      .memory_map = low_half(map.descriptors_address()),
      .memory_map_size = low_half(map.memory_map_size),
      .system_table_high = high_half(address_of(efi_system_table)),
      .memory_map_high = high_half(map.descriptors_address()),
  };
}

efi_status efi_leave_boot_services(efi_handle image, firmware_info& info) {
  if (efi_options().efi_disable_pci_dma) efi_pci_busmaster_disable();

  efi_pool<boot_memmap_record> snapshot;
  if (auto status = efi_memory_map_snapshot(snapshot, publish::yes); status.failed()) return status;
  boot_memmap_record& map = *snapshot.release();
  efi_hand_over_for_good();

  const auto leave = [&] {
    efi_exit_boot_fill_info(map, info);
    return efi_call(boot_services(), &efi_boot_services::exit_boot_services, image, map.map_key);
  };
  if (auto status = leave(); status != efi_status::invalid_parameter) return status;

  // An event changed the map after it was read. The first attempt has stopped the firmware's
  // timers, so the second one should hold.
  if (auto status = efi_memory_map_refresh(map); status.failed()) return status;
  return leave();
}

}  // namespace

efi_status exit_boot(boot_record& record, efi_handle image, ram_map_extension& extension) {
  if (auto status = prepare_conversion(extension); status.failed()) return status;
  if (auto status = efi_leave_boot_services(image, record.firmware_info); status.failed()) {
    return status;
  }
  record.high_memory_kib = nominal_high_memory_kib;
  return efi_status::success;
}

}  // namespace boot
