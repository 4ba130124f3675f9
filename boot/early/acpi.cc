#include "early/acpi.h"

#include "core/cmdline.h"
#include "core/efi_tables.h"
#include "core/fatal.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/record.h"
#include "core/text.h"
#include "early/bios_data.h"

namespace boot {
namespace {

constexpr efi_guid acpi2_table_guid = "8868e871-e4f1-11d3-bc22-0080c73c8881"_guid;
constexpr efi_guid acpi1_table_guid = "eb9d2d30-2d88-11d3-9a16-0090273fc14d"_guid;

struct [[gnu::packed]] rsdp {
  char signature[8];
  uint8_t checksum;
  char oem_id[6];
  uint8_t revision;
  uint32_t rsdt_address;
  // From revision 2 on:
  uint32_t length;
  uint64_t xsdt_address;
  uint8_t extended_checksum;
  uint8_t reserved[3];

  bool is_extended() const { return revision > 1; }
};
static_assert(sizeof(rsdp) == 36);

struct [[gnu::packed]] table_header {
  char signature[4];
  uint32_t length;
  uint8_t revision_and_origin[28];

  uint64_t end() const { return address_of(this) + length; }
};
static_assert(sizeof(table_header) == 36);

// Its structures follow.
struct [[gnu::packed]] srat_table : table_header {
  uint8_t reserved[12];
};

struct [[gnu::packed]] srat_structure {
  uint8_t type;
  uint8_t length;
};

struct [[gnu::packed]] srat_memory_affinity : srat_structure {
  static constexpr uint8_t structure_type = 1;
  static constexpr uint32_t hot_pluggable = bit(1);

  uint8_t proximity_domain[6];
  memory_region memory;
  uint32_t reserved;
  uint32_t flags;
};
static_assert(sizeof(srat_memory_affinity) == 32);

memory_region immovable_regions[2048];

uint64_t rsdp_from_firmware(const boot_record& record) {
  if (boot_efi_kind(record) == efi_kind::none) return 0;
  if (!boot_efi_systab(record)) {
    stub_fatal("EFI support advertised, but unable to locate system table.");
  }
  efi_config_tables tables{};
  if (boot_efi_config_tables(record, tables) != 0 || !tables.address) {
    stub_fatal("EFI config table not found.");
  }
  const uint64_t address = boot_efi_vendor_table(record, tables, acpi2_table_guid);
  return address ? address : boot_efi_vendor_table(record, tables, acpi1_table_guid);
}

bool is_valid(const rsdp& candidate) {
  return !mem_differs(candidate.signature, "RSD PTR ", sizeof(candidate.signature)) &&
         byte_sum(&candidate, offsetof(rsdp, length)) == 0 &&
         (!candidate.is_extended() || byte_sum(&candidate, sizeof(candidate)) == 0);
}

uint64_t scan_for_rsdp(memory_region area) {
  constexpr uint64_t rsdp_alignment = 16;
  for (uint64_t address = area.start; address < area.end(); address += rsdp_alignment) {
    if (is_valid(*at<const rsdp>(address))) return address;
  }
  return 0;
}

uint64_t rsdp_from_bios() {
  constexpr uint64_t bios_data_area = 0x400;
  constexpr memory_region bios_rom{0xe0000, 128 * kib};
  const uint64_t ebda = bios_extended_data_address();
  const uint64_t address = ebda > bios_data_area ? scan_for_rsdp({ebda, 1 * kib}) : 0;
  return address ? address : scan_for_rsdp(bios_rom);
}

bool acpi_option_is(const char* wanted) {
  char value[10];
  return cmdline_value("acpi", value) > 0 && str_equals(value, wanted);
}

// The user's choice overrides the record's.
uint64_t rsdp_in_force() {
  char value[sizeof("0x0123456789abcdef")];
  const int length = cmdline_value("acpi_rsdp", value);
  uint64_t address = 0;
  if (length >= int{sizeof(value)}) {
    stub_warn("acpi_rsdp= value too long; ignoring");
  } else if (length > 0) {
    parse_ulong_strict(value, 16, address);
  }
  return address ? address : boot_record_ptr->rsdp_address;
}

// The root table lists the others by addresses of the type Entry.
template <typename Entry>
const srat_table* find_srat(uint64_t root_address) {
  if (!root_address) return nullptr;
  const auto* root = at<const table_header>(root_address);
  for (uint64_t entry = address_of(root + 1); entry + sizeof(Entry) <= root->end();
       entry += sizeof(Entry)) {
    const auto* table = at<const srat_table>(load<Entry>(entry));
    if (table && !mem_differs(table->signature, "SRAT", sizeof(table->signature))) return table;
  }
  return nullptr;
}

const srat_table* find_srat() {
  if (acpi_option_is("off")) return nullptr;
  const auto* pointer = at<const rsdp>(rsdp_in_force());
  if (!pointer) return nullptr;
  if (!acpi_option_is("rsdt") && pointer->is_extended() && pointer->xsdt_address) {
    return find_srat<uint64_t>(pointer->xsdt_address);
  }
  return find_srat<uint32_t>(pointer->rsdt_address);
}

}  // namespace

uint64_t acpi_rsdp_find() {
  const boot_record& record = *boot_record_ptr;
  if (record.rsdp_address) return record.rsdp_address;
  const uint64_t address = rsdp_from_firmware(record);
  return address ? address : rsdp_from_bios();
}

std::span<const memory_region> acpi_srat_immovable_regions() {
  const srat_table* srat = find_srat();
  if (!srat) return {};

  size_t count = 0;
  for (uint64_t position = address_of(srat + 1); position + sizeof(srat_structure) < srat->end();) {
    const auto& structure = *at<const srat_memory_affinity>(position);
    if (structure.length == 0) return {};
    if (structure.type == srat_memory_affinity::structure_type && structure.memory.size != 0 &&
        !(structure.flags & srat_memory_affinity::hot_pluggable)) {
      immovable_regions[count++] = structure.memory;
      if (count == std::size(immovable_regions)) return {};
    }
    position += structure.length;
  }
  return {immovable_regions, count};
}

}  // namespace boot
