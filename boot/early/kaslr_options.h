// The command-line options that restrict where the legacy road may put the kernel.
#pragma once

#include <array>

#include "core/address.h"

namespace boot {

struct kaslr_options {
  uint64_t placement_limit;  // No byte of the kernel may lie at or above it.

  std::array<memory_region, 4> memmap_regions;  // Memory that "memmap" takes away.
  size_t memmap_region_count;
  bool memmap_overflow;  // It takes away more than we can keep track of.

  bool gb_pages_selected;
  uint64_t gb_pages_wanted;  // Aligned gigabytes that the kernel wants whole, for huge pages.
};

// Reads "mem", "memmap", "hugepagesz" and "hugepages". They can only lower the given limit.
kaslr_options kaslr_parse_options(const char* command_line, uint64_t placement_limit);

}  // namespace boot
