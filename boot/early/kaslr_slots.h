// Counts the slots of the memory that it is offered: the 2 MiB-aligned addresses at which the
// kernel fits without touching anything that must survive.
#pragma once

#include <array>
#include <span>

#include "core/address.h"

namespace boot {

struct slot_rules {
  uint64_t image_size;
  uint64_t minimum;  // The kernel lies within [minimum, limit).
  uint64_t limit;
  std::span<const memory_region> avoid_ranges;       // Boot data nodes are always avoided too.
  std::span<const memory_region> immovable_regions;  // Unless empty, only this memory counts.
  uint64_t gb_pages_wanted;
};

class kaslr_slots {
 public:
  explicit kaslr_slots(const slot_rules& rules) : rules_(rules) {}

  // Once the table of areas is full, further regions are ignored.
  void kaslr_region_add(memory_region region);

  uint64_t total() const { return slot_total_; }
  uint64_t address(uint64_t slot) const;

 private:
  struct slot_area {
    uint64_t start;
    uint64_t slot_count;
  };

  void kaslr_region_scan(uint64_t start, uint64_t end);
  void kaslr_slot_area_add(uint64_t start, uint64_t end);
  void store_area(uint64_t start, uint64_t end);
  bool full() const { return slot_area_count_ == slot_area_table_.size(); }

  slot_rules rules_;
  std::array<slot_area, 100> slot_area_table_{};
  size_t slot_area_count_ = 0;
  uint64_t slot_total_ = 0;
};

}  // namespace boot
