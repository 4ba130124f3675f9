#include "early/unaccepted_table.h"

#include <algorithm>

#include "core/efi_tables.h"
#include "core/fatal.h"
#include "core/record.h"
#include "early/acceptance.h"
#include "early/bitmap.h"

namespace boot {

unaccepted_table* unaccepted_table_ptr;

const char* unaccepted_table_fault(const unaccepted_table& table) {
  const uint32_t unit = table.unit_bytes;
  if (table.version != unaccepted_table_version) {
    return "Unknown version of unaccepted memory table\n";
  }
  if (!is_power_of_two(unit)) {
    return "Unit size of unaccepted memory table is not a power of two\n";
  }
  if (!is_aligned(table.base_address, unit)) {
    return "Base of unaccepted memory table is not a multiple of its unit size\n";
  }
  uint64_t covered_bytes = 0;
  uint64_t covered_end = 0;
  if (__builtin_mul_overflow(table.bitmap_bytes, unaccepted_table::units_per_byte * unit,
                             &covered_bytes) ||
      __builtin_add_overflow(table.base_address, covered_bytes, &covered_end)) {
    return "Unaccepted memory table covers more than the address space\n";
  }
  return nullptr;
}

bool unaccepted_table_find() {
  const boot_record& record = *boot_record_ptr;
  if (boot_efi_kind(record) == efi_kind::none) return false;
  efi_config_tables tables{};
  if (boot_efi_config_tables(record, tables) != 0) {
    stub_warn("EFI config table not found.");
    return false;
  }
  auto* table = at<unaccepted_table>(boot_efi_vendor_table(record, tables, unaccepted_table_guid));
  if (!table) return false;
  if (const char* fault = unaccepted_table_fault(*table)) stub_fatal(fault);
  unaccepted_table_ptr = table;
  return true;
}

void unaccepted_range_accept(uint64_t start, uint64_t size) {
  unaccepted_table* const table = unaccepted_table_ptr;
  if (!table) return;
  const uint64_t base = table->base_address;
  const uint64_t unit = table->unit_bytes;
  const auto offset_of = [&](uint64_t address) {
    return std::clamp(address, base, table->covered().end()) - base;
  };
  const uint64_t last = divide_up(offset_of(start + size), unit);

  // One call for each run of marked units.
  uint64_t first = bitmap_next_set(table->bitmap(), last, offset_of(start) / unit);
  while (first < last) {
    const uint64_t end = bitmap_next_clear(table->bitmap(), last, first);
    accept_memory_range(base + first * unit, base + end * unit);
    bitmap_clear_range(table->bitmap(), first, end - first);
    first = bitmap_next_set(table->bitmap(), last, end);
  }
}

}  // namespace boot
