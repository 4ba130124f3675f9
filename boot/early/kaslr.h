// The legacy road's random choice of the kernel's physical and virtual addresses.
#pragma once

#include <stdint.h>

namespace boot {

// `input` is where the part of the running image begins that is still needed. `output` and
// `virtual_base` come in as the defaults; a choice that fails warns and leaves its default.
void kaslr_choose_addresses(uint64_t input, uint64_t& output, uint64_t image_size,
                            uint64_t& virtual_base);

}  // namespace boot
