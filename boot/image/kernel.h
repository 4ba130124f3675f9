// Checks that the stub can boot a kernel, and works out what the stub must know about it.
#pragma once

#include "core/address.h"
#include "image/files.h"

namespace boot::image {

// Offsets count from the kernel's first byte. core/payload.h says what the stub does with them.
struct prepared_kernel {
  bytes file;  // Ends in the relocation table.
  uint64_t unpacked_min_size;
  uint64_t reloc_window;
  memory_region exec_head;  // Starts at 0. Either range may be empty.
  memory_region exec_tail;
};

// Throws a refusal for a kernel that would not boot.
prepared_kernel prepare_kernel(bytes file);

}  // namespace boot::image
