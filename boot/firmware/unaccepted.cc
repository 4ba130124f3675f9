/*
 * Decides what becomes of memory that the firmware has not accepted: marked in a table for the
 * kernel, or accepted here. unaccepted_table_create must come first, since it sets
 * unaccepted_table_ptr, either to a table that the firmware's configuration tables hold already or
 * to a new, empty one. unaccepted_range_process then splits each range between that table's bitmap
 * and immediate acceptance, and without a table accepts the whole range.
 */
#include "firmware/unaccepted.h"

#include <algorithm>

#include "core/memory.h"
#include "early/acceptance.h"
#include "early/bitmap.h"
#include "early/unaccepted_table.h"
#include "firmware/allocation.h"
#include "firmware/console.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/uefi/memory.h"

namespace boot {
namespace {

// From the lowest to the highest unaccepted byte, in whole units.
memory_region unaccepted_span(const efi_descriptors& descriptors, uint64_t unit) {
  // The bounds start inverted, so a map without unaccepted memory leaves lowest above highest and
  // gives an empty region.
  uint64_t lowest = highest_address, highest = 0;
  for (const efi_memory_descriptor& descriptor : descriptors) {
    if (descriptor.type != efi_memory_type::unaccepted) continue;
    lowest = std::min(lowest, align_down(descriptor.region().start, unit));
    highest = std::max(highest, align_up(descriptor.region().end(), unit));
  }
  return lowest < highest ? memory_region{lowest, highest - lowest} : memory_region{};
}

efi_status install_new_table(const efi_descriptors& descriptors) {
  constexpr uint32_t unit = large_page_size;
  const memory_region span = unaccepted_span(descriptors, unit);
  if (span.size == 0) return efi_status::success;

  // The bitmap is read and written in whole words.
  const uint64_t bitmap_bytes = divide_up(span.size, unit * unaccepted_table::units_per_byte);
  const uint64_t size = sizeof(unaccepted_table) + align_up(bitmap_bytes, sizeof(uint64_t));
  efi_pool<unaccepted_table> table;
  if (auto status = table.allocate(efi_memory_type::acpi_reclaim, size); status.failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to allocate unaccepted memory config table\n");
    return status;
  }
  memset(table.get(), 0, size);
  *table = {.version = unaccepted_table_version,
            .unit_bytes = unit,
            .base_address = span.start,
            .bitmap_bytes = bitmap_bytes};

  // The address is taken before table is handed over, so the global pointer below does not depend
  // on what the owner holds afterwards.
  unaccepted_table* const created = table.get();
  if (auto status =
          efi_hand_to_kernel(handed_table::unaccepted_memory, unaccepted_table_guid, table);
      status.failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to install unaccepted memory config table!\n");
    return status;
  }
  // Set only once the kernel can find the table, so no range is marked where nobody would look.
  unaccepted_table_ptr = created;
  return efi_status::success;
}

void accept_unless_empty(uint64_t start, uint64_t end) {
  if (start < end) accept_memory_range(start, end);
}

}  // namespace

void efi_memory_acceptance_call() {
  efi_memory_acceptance* protocol;
  // Firmware without the protocol does not ask to be told, so its absence is no error.
  if (efi_locate_protocol(protocol).failed()) return;
  if (efi_call(protocol, &efi_memory_acceptance::announce_support).failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Memory acceptance protocol failed\n");
  }
}

efi_status unaccepted_table_create(const efi_descriptors& descriptors) {
  auto* const found = static_cast<unaccepted_table*>(efi_find_config_table(unaccepted_table_guid));
  if (!found) return install_new_table(descriptors);
  // A table that cannot be used is refused, not replaced by a new one.
  if (const char* fault = unaccepted_table_fault(*found)) {
    efi_con_printf(LEVEL_ERROR "ERROR: %s", fault);
    return efi_status::unsupported;
  }
  unaccepted_table_ptr = found;
  return efi_status::success;
}

void unaccepted_range_process(uint64_t start, uint64_t end) {
  // There is no table when the first unaccepted range appeared only in the firmware's last map.
  unaccepted_table* const table = unaccepted_table_ptr;
  if (!table) return accept_unless_empty(start, end);

  // Only a range of two units is sure to hold a whole one.
  const uint64_t unit = table->unit_bytes;
  // With units of 2 MiB, 1 to 3 MiB holds no whole one if it is a byte shorter at either end. From
  // two units up, units_start lies below units_end, as std::clamp needs.
  if (end - start < 2 * unit) return accept_unless_empty(start, end);

  const uint64_t units_start = align_up(start, unit);
  const uint64_t units_end = align_down(end, unit);
  accept_unless_empty(start, units_start);
  accept_unless_empty(units_end, end);

  const uint64_t base = table->base_address;
  // A table found in place may cover only part of the range. With whole units from 2 to 8 MiB and
  // a table for 4 to 6 MiB, the unit at 4 MiB is marked and both sides are accepted. If the two do
  // not meet, both bounds clamp to the same end and everything is accepted.
  const uint64_t marked_start = std::clamp(base, units_start, units_end);
  const uint64_t marked_end = std::clamp(table->covered().end(), units_start, units_end);
  accept_unless_empty(units_start, marked_start);
  accept_unless_empty(marked_end, units_end);
  if (marked_start < marked_end) {
    bitmap_set_range(table->bitmap(), (marked_start - base) / unit,
                     (marked_end - marked_start) / unit);
  }
}

}  // namespace boot
