#include "early/kaslr_slots.h"

#include <algorithm>
#include <optional>

#include "core/boot_data.h"
#include "core/kernel_format.h"
#include "core/record.h"

namespace boot {
namespace {

// The lowest of the ranges that must survive and that reach into [start, end).
std::optional<memory_region> first_obstacle(std::span<const memory_region> avoid_ranges,
                                            uint64_t start, uint64_t end) {
  std::optional<memory_region> first;
  const auto consider = [&](memory_region range) {
    if (range.start < (first ? first->start : end) && range.end() > start) first = range;
  };

  for (const memory_region range : avoid_ranges) consider(range);
  for (const boot_data_node& node : boot_data_chain(*boot_record_ptr)) {
    consider(node.region());
    if (node.type != boot_data_type::indirect) continue;
    const auto* data = node.payload<indirect_payload>();
    if (data->type != boot_data_type::indirect) consider({data->address, data->length});
  }
  return first;
}

}  // namespace

void kaslr_slots::kaslr_region_add(memory_region region) {
  if (rules_.immovable_regions.empty()) return kaslr_region_scan(region.start, region.end());
  for (const memory_region immovable : rules_.immovable_regions) {
    kaslr_region_scan(std::max(region.start, immovable.start),
                      std::min(region.end(), immovable.end()));
  }
}

// Finds the free stretches between the obstacles.
void kaslr_slots::kaslr_region_scan(uint64_t start, uint64_t end) {
  start = std::max(start, rules_.minimum);
  end = std::min(end, rules_.limit);
  while (!full() && start < end) {
    start = align_up(start, kernel_alignment);
    if (end < start + rules_.image_size) return;

    const auto obstacle = first_obstacle(rules_.avoid_ranges, start, end);
    if (!obstacle) return kaslr_slot_area_add(start, end);
    if (obstacle->start >= start + rules_.image_size) kaslr_slot_area_add(start, obstacle->start);
    start = obstacle->end();
  }
}

// Keeps clear of the whole gigabytes that are still wanted for huge pages.
void kaslr_slots::kaslr_slot_area_add(uint64_t start, uint64_t end) {
  const uint64_t first_gigabyte = align_up(start, gib);
  const uint64_t whole_gigabytes = first_gigabyte < end ? (end - first_gigabyte) / gib : 0;
  const uint64_t kept_whole = std::min(whole_gigabytes, rules_.gb_pages_wanted);
  if (kept_whole == 0) return store_area(start, end);

  rules_.gb_pages_wanted -= kept_whole;
  store_area(start, first_gigabyte);
  store_area(first_gigabyte + kept_whole * gib, end);
}

void kaslr_slots::store_area(uint64_t start, uint64_t end) {
  if (full() || end < start + rules_.image_size) return;
  const uint64_t slot_count = (end - start - rules_.image_size) / kernel_alignment + 1;
  slot_area_table_[slot_area_count_++] = {start, slot_count};
  slot_total_ += slot_count;
}

uint64_t kaslr_slots::address(uint64_t slot) const {
  for (const auto [start, slot_count] : slot_area_table_) {
    if (slot < slot_count) return start + slot * kernel_alignment;
    slot -= slot_count;
  }
  return 0;
}

}  // namespace boot
