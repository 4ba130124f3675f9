// Whether memory that the firmware marks as "specific purpose" is kept apart from ordinary RAM.
#pragma once

#include "core/efi_memory_map.h"

namespace boot {

// True unless the firmware road's options say "efi=nosoftreserve".
bool soft_reserve_honoured();
void soft_reserve_set_off(bool off);

inline bool is_soft_reserved(const efi_memory_descriptor& descriptor) {
  return soft_reserve_honoured() && (descriptor.attributes & efi_memory::specific_purpose);
}

}  // namespace boot
