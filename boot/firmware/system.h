// The system table that the image was entered with, and the lookups that go through it.
#pragma once

#include "firmware/uefi/call.h"
#include "firmware/uefi/services.h"

namespace boot {

extern efi_system* efi_system_table;

efi_boot_services* boot_services();
efi_runtime_services* runtime_services();

bool efi_vendor_is(const char16_t* name);

// The first table with the GUID, or null.
void* efi_find_config_table(const efi_guid& guid);

// Replaces the table that had the GUID before. A null table only removes that one.
efi_status efi_install_config_table(const efi_guid& guid, void* table);

efi_status efi_variable_read(const char16_t* name, const efi_guid& vendor, uint32_t* attributes,
                             efi_size& size, void* buffer);

// The three ways to find a protocol. Each leaves `protocol` null when it fails.
template <typename Protocol>
efi_status efi_locate_protocol(Protocol*& protocol) {
  void* interface = nullptr;
  const efi_status status = efi_call(boot_services(), &efi_boot_services::locate_protocol,
                                     &Protocol::guid, nullptr, &interface);
  protocol = status.failed() ? nullptr : static_cast<Protocol*>(interface);
  return status;
}

template <typename Protocol>
efi_status efi_handle_protocol(efi_handle handle, Protocol*& protocol,
                               const efi_guid& guid = Protocol::guid) {
  void* interface = nullptr;
  const efi_status status =
      efi_call(boot_services(), &efi_boot_services::handle_protocol, handle, &guid, &interface);
  protocol = status.failed() ? nullptr : static_cast<Protocol*>(interface);
  return status;
}

// Advances `path` to what lies beyond the device that has the protocol.
template <typename Protocol>
efi_status efi_path_protocol(const efi_device_path*& path, Protocol*& protocol) {
  protocol = nullptr;
  efi_handle device = nullptr;
  const efi_status status = efi_call(boot_services(), &efi_boot_services::locate_device_path,
                                     &Protocol::guid, &path, &device);
  return status.failed() ? status : efi_handle_protocol(device, protocol);
}

}  // namespace boot
