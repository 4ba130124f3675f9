#include "firmware/pci_roms.h"

#include "core/boot_data.h"
#include "core/memory.h"
#include "firmware/console.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/handles.h"
#include "firmware/pci_device.h"

namespace boot {
namespace {

constexpr uint64_t largest_rom = 16 * mib;  // The PCI standard's limit.

bool describe(const pci_device& device, pci_rom_record& record) {
  uint16_t vendor = 0, devid = 0;
  if (!device.read(pci_word::vendor, vendor)) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to read rom->vendor\n");
    return false;
  }
  if (!device.read(pci_word::device, devid)) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to read rom->devid\n");
    return false;
  }
  pci_location where;
  if (!device.locate(where)) return false;

  record = {.vendor = vendor,
            .devid = devid,
            .reserved = 0,
            .rom_size = device.rom().size,
            .segment = where.segment,
            .bus = where.bus,
            .device = where.device,
            .function = where.function};
  return true;
}

void collect_rom(const pci_device& device, boot_record& record) {
  const memory_region rom = device.rom();
  if (!rom.start || rom.size == 0 || rom.size > largest_rom) return;

  const uint32_t length = sizeof(pci_rom_record) + rom.size;
  efi_pool<boot_data_node> node;
  if (node.allocate(efi_memory_type::loader_data, sizeof(boot_data_node) + length).failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to allocate memory for 'rom'\n");
    return;
  }
  auto* description = node->payload<pci_rom_record>();
  if (!describe(device, *description)) return;
  memcpy(description + 1, at(rom.start), rom.size);
  efi_hand_to_kernel(record, node, boot_data_type::pci_rom, length);
}

}  // namespace

void efi_pci_roms_collect(boot_record& record) {
  for (efi_handle handle : efi_handles(efi_pci_io::guid)) {
    if (const pci_device device{handle}) collect_rom(device, record);
  }
}

}  // namespace boot
