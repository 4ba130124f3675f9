#include "firmware/apple.h"

#include <algorithm>

#include "core/boot_data.h"
#include "core/text.h"
#include "firmware/console.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/smbios.h"

namespace boot {
namespace {

struct apple_properties {
  static constexpr efi_guid guid = "91bd12fe-f6c3-44fb-a5b7-5122ab303ae0"_guid;
  static constexpr uint64_t known_version = 0x10000;

  efi_uintn version;
  efi_unused other_operations[3];
  efi_function<efi_status(apple_properties*, void* buffer, uint32_t* size)> copy_blob;
};

struct apple_set_os {
  static constexpr efi_guid guid = "c5c5da95-7d5c-45e6-b2f1-3fd52bb10077"_guid;

  uint64_t version;
  efi_function<efi_status(const char* text)> set_os_version;  // From version 1 on.
  efi_function<efi_status(const char* text)> set_os_vendor;   // From version 2 on.
};

constexpr char efi_set_os_models[][15] = {
    "MacBookPro11,3", "MacBookPro11,5", "MacBookPro13,3", "MacBookPro14,3",
    "MacBookPro15,1", "MacBookPro15,3", "MacBookPro16,1", "MacBookPro16,4",
};

const char* product_name() {
  const smbios_record* record = efi_smbios_record_find(smbios_type::system_information);
  if (!record) record = efi_smbios_table_record(smbios_type::system_information);
  if (!record) return nullptr;
  const auto& system = static_cast<const smbios_system_information&>(*record);
  return efi_smbios_string(system, system.product_name);
}

bool model_needs_identification() {
  const char* name = product_name();
  return name && std::ranges::any_of(efi_set_os_models,
                                     [name](const char* model) { return str_equals(name, model); });
}

}  // namespace

void efi_apple_properties_collect(boot_record& record) {
  apple_properties* properties;
  if (efi_locate_protocol(properties).failed()) return;
  if (efi_get(properties, &apple_properties::version) != apple_properties::known_version) {
    efi_con_printf(LEVEL_ERROR "ERROR: Unsupported properties proto version\n");
    return;
  }

  uint32_t size = 0;
  efi_call(properties, &apple_properties::copy_blob, nullptr, &size);
  if (size == 0) return;

  efi_pool<boot_data_node> node;
  efi_status status;
  do {  // The blob can grow between two calls.
    if (node.allocate(efi_memory_type::loader_data, sizeof(boot_data_node) + size).failed()) {
      efi_con_printf(LEVEL_ERROR "ERROR: Failed to allocate memory for 'properties'\n");
      return;
    }
    status = efi_call(properties, &apple_properties::copy_blob, node->payload<uint8_t>(), &size);
  } while (status == efi_status::buffer_too_small);

  if (status.failed()) return;
  efi_hand_to_kernel(record, node, boot_data_type::device_properties, size);
}

void efi_apple_os_identify() {
  apple_set_os* set_os;
  if (!model_needs_identification() || efi_locate_protocol(set_os).failed()) return;

  const uint64_t version = efi_get(set_os, &apple_set_os::version);
  if (version >= 2 && efi_call(set_os, &apple_set_os::set_os_vendor, "Apple Inc.").failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to set OS vendor via apple_set_os\n");
  }
  if (version >= 1 && efi_call(set_os, &apple_set_os::set_os_version, "Mac OS X 10.9").failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to set OS version via apple_set_os\n");
  }
}

}  // namespace boot
