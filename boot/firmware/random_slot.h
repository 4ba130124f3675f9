// Pages at a random place: one slot among all aligned addresses of free memory where they fit.
#pragma once

#include "firmware/allocation.h"

namespace boot {

struct slot_request {
  uint64_t size;
  uint64_t alignment;  // A power of two.
  uint64_t minimum;    // The lowest address of the first byte.
  uint64_t maximum;    // The highest address of the last byte.
  efi_memory_type type;
};

// A seed of 0 takes the first slot in the order of the memory map.
efi_status efi_pages_at_random_slot(slot_request request, uint32_t seed, efi_pages& pages);

}  // namespace boot
