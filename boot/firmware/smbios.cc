#include "firmware/smbios.h"

#include "core/memory.h"
#include "core/text.h"
#include "firmware/system.h"

namespace boot {
namespace {

// Platform Initialization, volume 5.
struct efi_smbios {
  static constexpr efi_guid guid = "03583ff6-cb36-4940-947e-b9b39f4afaf7"_guid;
  static constexpr uint16_t start_of_search = 0xfffe;

  efi_unused add, update_string, remove;
  efi_function<efi_status(efi_smbios*, uint16_t* handle, const smbios_type* type,
                          const smbios_record** record, efi_handle* producer)>
      get_next;
};

// The 32-bit entry point of SMBIOS 2, a configuration table.
struct [[gnu::packed]] smbios_entry_point {
  static constexpr efi_guid guid = "eb9d2d31-2d88-11d3-9a16-0090273fc14d"_guid;

  char anchor[4];
  uint8_t checksum;
  uint8_t length;
  uint8_t versions_and_sizes[10];
  struct [[gnu::packed]] {
    char anchor[5];
    uint8_t checksum;
    uint16_t table_length;
    uint32_t table_address;
    uint8_t count_and_revision[3];
  } intermediate;
};
static_assert(offsetof(smbios_entry_point, intermediate) == 0x10);
static_assert(sizeof(smbios_entry_point) == 0x1f);

bool is_valid(const smbios_entry_point& entry) {
  return !mem_differs(entry.anchor, "_SM_", sizeof(entry.anchor)) &&
         !mem_differs(entry.intermediate.anchor, "_DMI_", sizeof(entry.intermediate.anchor)) &&
         byte_sum(&entry, entry.length) == 0 &&
         byte_sum(&entry.intermediate, sizeof(entry.intermediate)) == 0;
}

// Lies at or beyond `end` when the strings do not end before.
uint64_t next_record(const smbios_record& record, uint64_t end) {
  uint64_t position = address_of(&record) + record.length;
  while (position + sizeof(uint16_t) <= end && load<uint16_t>(position) != 0) ++position;
  return position + sizeof(uint16_t);
}

}  // namespace

const smbios_record* efi_smbios_record_find(smbios_type type) {
  efi_smbios* smbios;
  if (efi_locate_protocol(smbios).failed()) return nullptr;
  uint16_t handle = efi_smbios::start_of_search;
  const smbios_record* record = nullptr;
  const efi_status status =
      efi_call(smbios, &efi_smbios::get_next, &handle, &type, &record, nullptr);
  return status.failed() ? nullptr : record;
}

const smbios_record* efi_smbios_table_record(smbios_type type) {
  const auto* entry =
      static_cast<smbios_entry_point*>(efi_find_config_table(smbios_entry_point::guid));
  if (!entry || !is_valid(*entry)) return nullptr;

  const memory_region table{entry->intermediate.table_address, entry->intermediate.table_length};
  for (uint64_t position = table.start; position + sizeof(smbios_record) < table.end();) {
    const auto* record = at<const smbios_record>(position);
    if (record->type == type) return record;
    if (record->type == smbios_type::end_of_table) break;
    position = next_record(*record, table.end());
  }
  return nullptr;
}

const char* efi_smbios_string(const smbios_record& record, uint8_t number) {
  const char* text = at<const char>(address_of(&record) + record.length);
  if (number <= 1) return text;
  for (; number > 1 && *text; --number) text += strlen(text) + 1;
  return *text ? text : nullptr;
}

}  // namespace boot
