#include "core/efi_tables.h"

#include <span>

#include "core/boot_data.h"
#include "core/error.h"
#include "core/memory.h"

namespace boot {
namespace {

// Word is the firmware's native width.
template <typename Word>
struct [[gnu::packed]] system_table {
  uint8_t header[24];
  Word vendor_consoles_and_services[10];
  Word config_table_count;
  Word config_tables;
};
static_assert(offsetof(system_table<uint64_t>, config_table_count) == 0x68);
static_assert(offsetof(system_table<uint32_t>, config_table_count) == 0x40);

template <typename Word>
struct [[gnu::packed]] config_table_entry {
  uint8_t guid[sizeof(efi_guid)];
  Word table;
};

template <typename Word>
efi_config_tables config_tables_of(uint64_t system_table_address) {
  const auto* system = at<const system_table<Word>>(system_table_address);
  return {system->config_tables, low_half(system->config_table_count)};
}

template <typename Word>
uint64_t search(efi_config_tables tables, const efi_guid& guid) {
  const std::span entries(at<const config_table_entry<Word>>(tables.address), tables.count);
  for (const auto& entry : entries) {
    if (!mem_differs(entry.guid, &guid, sizeof(guid))) return entry.table;
  }
  return 0;
}

// Once an earlier kernel has given the firmware virtual addresses, the system table's pointer is
// of no use to us. The loader then passes the array's physical address in a node.
uint64_t config_tables_from_loader(const boot_record& record) {
  const boot_data_node* node = boot_data_find(record, boot_data_type::firmware_tables);
  return node ? node->payload<firmware_tables_payload>()->config_tables : 0;
}

}  // namespace

efi_kind boot_efi_kind(const boot_record& record) {
  switch (record.firmware_info.loader_signature) {
    case loader_signature::firmware64: return efi_kind::firmware64;
    case loader_signature::firmware32: return efi_kind::firmware32;
    default: return efi_kind::none;
  }
}

uint64_t boot_efi_systab(const boot_record& record) {
  return join_halves(record.firmware_info.system_table, record.firmware_info.system_table_high);
}

int boot_efi_config_tables(const boot_record& record, efi_config_tables& tables) {
  const uint64_t system_table_address = boot_efi_systab(record);
  const efi_kind kind = boot_efi_kind(record);
  if (!system_table_address || kind == efi_kind::none) return error::invalid_argument;

  if (kind == efi_kind::firmware32) {
    tables = config_tables_of<uint32_t>(system_table_address);
  } else {
    tables = config_tables_of<uint64_t>(system_table_address);
    if (const uint64_t address = config_tables_from_loader(record)) tables.address = address;
  }
  return 0;
}

uint64_t boot_efi_vendor_table(const boot_record& record, efi_config_tables tables,
                               const efi_guid& guid) {
  return efi_config_table_search(boot_efi_kind(record), tables, guid);
}

uint64_t efi_config_table_search(efi_kind kind, efi_config_tables tables, const efi_guid& guid) {
  switch (kind) {
    case efi_kind::firmware64: return search<uint64_t>(tables, guid);
    case efi_kind::firmware32: return search<uint32_t>(tables, guid);
    default: return 0;
  }
}

}  // namespace boot
