// A PCI device as the firmware offers it.
#pragma once

#include "firmware/system.h"
#include "firmware/uefi/pci.h"

namespace boot {

// 16-bit words of the configuration space.
enum class pci_word : uint32_t {
  vendor = 0x00,
  device = 0x02,
  command = 0x04,
  device_class = 0x0a
};

struct pci_location {
  efi_uintn segment, bus, device, function;
};

// False when the handle has no PCI I/O protocol. Its operations return whether they succeeded.
class pci_device {
 public:
  explicit pci_device(efi_handle handle) { efi_handle_protocol(handle, io_); }

  explicit operator bool() const { return io_; }

  bool read(pci_word word, uint16_t& value) const {
    return access(&efi_pci_io::pci_read, word, value);
  }

  bool write(pci_word word, uint16_t value) const {
    return access(&efi_pci_io::pci_write, word, value);
  }

  bool locate(pci_location& where) const {
    return !efi_call(io_, &efi_pci_io::get_location, &where.segment, &where.bus, &where.device,
                     &where.function)
                .failed();
  }

  // The firmware's copy of the option ROM.
  memory_region rom() const {
    return {address_of(efi_get(io_, &efi_pci_io::rom_image)), efi_get(io_, &efi_pci_io::rom_size)};
  }

 private:
  bool access(efi_pci_io::config_access efi_pci_io::*direction, pci_word word,
              uint16_t& value) const {
    const auto offset = static_cast<uint32_t>(word);
    return !efi_call(io_, direction, efi_pci_width::uint16, offset, 1, &value).failed();
  }

  efi_pci_io* io_;
};

}  // namespace boot
