// The boot record in use, its fields that come in two halves, and the scrub of stale fields.
#pragma once

#include <span>

#include "core/address.h"
#include "core/boot_record.h"

namespace boot {

// In the zero-initialised data: the legacy road sets it again after the move.
extern boot_record* boot_record_ptr;

inline uint64_t command_line_address(const boot_record& record) {
  return join_halves(record.load_header.command_line_address, record.command_line_address_high);
}

inline void set_command_line_address(boot_record& record, uint64_t address) {
  record.load_header.command_line_address = low_half(address);
  record.command_line_address_high = high_half(address);
}

inline memory_region initrd_region(const boot_record& record) {
  return {join_halves(record.load_header.initrd_address, record.initrd_address_high),
          join_halves(record.load_header.initrd_size, record.initrd_size_high)};
}

inline void set_initrd_region(boot_record& record, memory_region initrd) {
  record.load_header.initrd_address = low_half(initrd.start);
  record.initrd_address_high = high_half(initrd.start);
  record.load_header.initrd_size = low_half(initrd.size);
  record.initrd_size_high = high_half(initrd.size);
}

inline std::span<const ram_map_entry> ram_map_entries(const boot_record& record) {
  const size_t count = record.ram_map_count;
  return {record.ram_map, count < ram_map_capacity ? count : ram_map_capacity};
}

// The image file has 0xff where the record has its scrub marker. A loader that copies the whole
// boot sector, and not just the header, thus marks its record, and only the fields that such a
// loader knows can be trusted. This clears all others, the marker among them.
void boot_record_scrub_if_marked(boot_record& record);

}  // namespace boot
