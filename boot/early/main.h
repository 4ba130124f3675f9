// The legacy road from the moved image to an unpacked kernel.
#pragma once

#include "core/boot_record.h"

namespace boot {

// `output` is where the kernel goes unless a random place is found. Returns the kernel's entry.
extern "C" uint64_t stub_extract_main(boot_record* record, uint64_t output);

}  // namespace boot
