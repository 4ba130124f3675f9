#include "firmware/random_slot.h"

#include <algorithm>

#include "core/soft_reserve.h"
#include "firmware/memory_map.h"

namespace boot {
namespace {

struct slot_run {
  uint64_t first = 0;
  uint64_t count = 0;
};

slot_run slots_in(const efi_memory_descriptor& descriptor, const slot_request& request) {
  if (descriptor.type != efi_memory_type::conventional || descriptor.page_count == 0 ||
      (descriptor.attributes & efi_memory::hot_pluggable) || is_soft_reserved(descriptor)) {
    return {};
  }
  const uint64_t last_byte = std::min(descriptor.region().end() - 1, request.maximum);
  if (last_byte < request.size) return {};

  const uint64_t first =
      align_up(std::max(descriptor.region().start, request.minimum), request.alignment);
  const uint64_t last = align_down(last_byte - request.size + 1, request.alignment);
  if (last < first) return {};
  return {first, (last - first) / request.alignment + 1};
}

// The slots of all descriptors that have the wanted attributes, numbered in the map's order.
struct slot_list {
  efi_descriptors descriptors;
  slot_request request;
  uint64_t wanted_attributes;

  slot_run slots_of(const efi_memory_descriptor& descriptor) const {
    const bool takes_part = (descriptor.attributes & wanted_attributes) == wanted_attributes;
    return takes_part ? slots_in(descriptor, request) : slot_run{};
  }

  uint64_t total() const {
    uint64_t total = 0;
    for (const auto& descriptor : descriptors) total += slots_of(descriptor).count;
    return total;
  }

  // Returns 0, which is never a slot, when there are not that many.
  uint64_t address(uint64_t index) const {
    for (const auto& descriptor : descriptors) {
      const auto [first, count] = slots_of(descriptor);
      if (index < count) return first + index * request.alignment;
      index -= count;
    }
    return 0;
  }
};

}  // namespace

efi_status efi_pages_at_random_slot(slot_request request, uint32_t seed, efi_pages& pages) {
  efi_pool<boot_memmap_record> map;
  if (auto status = efi_memory_map_snapshot(map, publish::no); status.failed()) return status;

  request.alignment = std::max(request.alignment, page_size);
  request.size = align_up(request.size, page_size);
  if (request.minimum == 0) request.minimum = request.alignment;

  // Where the machine has more reliable memory, the kernel belongs there.
  slot_list slots{map->descriptors(), request, efi_memory::more_reliable};
  if (slots.total() == 0) slots.wanted_attributes = 0;

  const uint64_t address = slots.address(high_half(seed * slots.total()));
  if (!address) return efi_status::out_of_resources;
  return efi_pages_alloc_at(request.size, pages, address, request.type);
}

}  // namespace boot
