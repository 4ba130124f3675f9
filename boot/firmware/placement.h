// Where the kernel goes on the firmware road, and putting it there.
#pragma once

#include "core/boot_record.h"
#include "firmware/uefi/types.h"

namespace boot {

struct kernel_placement {
  uint32_t slot_seed;  // 0 takes the first slot that fits.
  uint64_t virtual_base;
};

// Needs the options parsed and boot_record_ptr set. Marks the record when it randomises.
kernel_placement efi_kernel_placement_choose(boot_record& record);

// Allocates the kernel's memory, unpacks it and makes its code executable.
efi_status efi_kernel_decompress(kernel_placement placement, uint64_t& entry);

}  // namespace boot
