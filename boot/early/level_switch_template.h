// The code that toggles between 4- and 5-level paging. Both roads run a copy of it below 4 GiB.
//
// The copy is called with the new top-level table, which lies below 4 GiB too. Interrupts must be
// off, selector 8 must be 32-bit and selector 0x10 64-bit code, and the old and the new tables must
// both map the copy at its own address.
#pragma once

#include "core/memory.h"
#include "early/page_table.h"

namespace boot {

struct level_switch_block {
  uint8_t code[0x66];
  uint16_t fixup_offset;  // Of a 32-bit offset within the code, which a copy needs as an address.
  uint8_t padding[0x38];
};

extern "C" const level_switch_block level_switch_template;

// `size` covers at least the code.
inline void level_switch_copy(void* destination, size_t size) {
  memcpy(destination, &level_switch_template, size);
  const uint64_t fixup = address_of(destination) + level_switch_template.fixup_offset;
  store<uint32_t>(fixup, load<uint32_t>(fixup) + low_half(address_of(destination)));
}

}  // namespace boot
