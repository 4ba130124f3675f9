// The configuration table that tells the kernel which memory is not accepted yet.
#pragma once

#include "core/address.h"
#include "core/efi_guid.h"

namespace boot {

inline constexpr efi_guid unaccepted_table_guid = "d5d1de3c-105c-44f9-9ea9-bcef98120031"_guid;
inline constexpr uint32_t unaccepted_table_version = 1;

// The bitmap follows. A set bit i stands for the unit at base_address + i * unit_bytes.
struct unaccepted_table {
  static constexpr uint64_t units_per_byte = 8;

  uint32_t version;
  uint32_t unit_bytes;
  uint64_t base_address;
  uint64_t bitmap_bytes;

  uint64_t* bitmap() { return reinterpret_cast<uint64_t*>(this + 1); }
  memory_region covered() const {
    return {base_address, bitmap_bytes * units_per_byte * unit_bytes};
  }
};
static_assert(sizeof(unaccepted_table) == 24);

extern unaccepted_table* unaccepted_table_ptr;  // Null when there is no table.

// Null for a table that can be used. Else the line that says what is wrong with it: a table left
// by earlier firmware may be of another version, have a unit that no bitmap can describe, or claim
// a bitmap that would reach past the end of the address space.
const char* unaccepted_table_fault(const unaccepted_table& table);

// For the legacy road: takes the table that the firmware's environment left, if there is one.
bool unaccepted_table_find();

// Accepts the marked units that the range touches, and clears their bits.
void unaccepted_range_accept(uint64_t start, uint64_t size);

}  // namespace boot
