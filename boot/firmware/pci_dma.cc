#include "firmware/pci_dma.h"

#include "firmware/console.h"
#include "firmware/handles.h"
#include "firmware/pci_device.h"

namespace boot {
namespace {

constexpr uint16_t class_vga_controller = 0x0300;
constexpr uint16_t class_pci_bridge = 0x0604;
constexpr uint16_t command_bus_master = bit(2);

// A driver whose device is about to lose its DMA must stop first. Devices on bus 0 are behind no
// bridge, and the display's driver stays because the kernel starts on its frame buffer.
void disconnect_driver(efi_handle handle) {
  const pci_device device(handle);
  pci_location where;
  uint16_t device_class = 0;
  if (!device || !device.locate(where) || where.bus == 0) return;
  if (!device.read(pci_word::device_class, device_class)) return;
  if (device_class == class_vga_controller) return;
  efi_call(boot_services(), &efi_boot_services::disconnect_controller, handle, nullptr, nullptr);
}

void close_bridge(efi_handle handle) {
  const pci_device device(handle);
  uint16_t device_class = 0, command = 0;
  if (!device || !device.read(pci_word::device_class, device_class)) return;
  if (device_class != class_pci_bridge) return;
  if (!device.read(pci_word::command, command) || !(command & command_bus_master)) return;
  if (!device.write(pci_word::command, command & ~command_bus_master)) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to disable PCI busmastering\n");
  }
}

}  // namespace

void efi_pci_busmaster_disable() {
  const efi_handles handles(efi_pci_io::guid);
  if (handles.status().failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to locate PCI I/O handles\n");
    return;
  }
  for (efi_handle handle : handles) disconnect_driver(handle);
  for (efi_handle handle : handles) close_bridge(handle);
}

}  // namespace boot
