// The PCI I/O protocol (UEFI, chapter 14).
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

enum class efi_pci_width : uint32_t { uint16 = 1 };

struct efi_pci_io {
  static constexpr efi_guid guid = "4cf5b200-68b8-4ca5-9eec-b23e3f50029a"_guid;

  using config_access = efi_function<efi_status(efi_pci_io*, efi_pci_width, uint32_t offset,
                                                efi_size count, void* buffer)>;

  efi_unused poll_mem, poll_io, mem_read, mem_write, io_read, io_write;
  config_access pci_read, pci_write;
  efi_unused copy_mem, map, unmap, allocate_buffer, free_buffer, flush;
  efi_function<efi_status(efi_pci_io*, efi_uintn* segment, efi_uintn* bus, efi_uintn* device,
                          efi_uintn* function)>
      get_location;
  efi_unused attributes, get_bar_attributes, set_bar_attributes;
  uint64_t rom_size;
  const void* rom_image;
};

}  // namespace boot
