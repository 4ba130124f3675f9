#include "firmware/handed_to_kernel.h"

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "core/record.h"
#include "firmware/protection.h"

namespace boot {
namespace {

// Room for all that the road hands over. Should it ever hand more, the rest stays the kernel's.
template <typename T, size_t capacity>
class handed_list {
 public:
  void add(const T& item) {
    if (count_ < capacity) items_[count_++] = item;
  }
  std::span<const T> all() const { return {items_.data(), count_}; }

 private:
  std::array<T, capacity> items_{};
  size_t count_ = 0;
};

struct handed_table {
  const efi_guid* guid;
  void* table;
  void* replaced;  // Or null.
};

struct handed_things {
  handed_list<handed_table, 3> tables;  // The initrd's, the event log and unaccepted memory.
  uint64_t first_node_link = 0;         // The address of the link that the first node went into.
  boot_record* initrd_record = nullptr;
  memory_region record_initrd{};              // What that record said before.
  handed_list<void*, 2> pools;                // The command line and the memory-map extension.
  handed_list<memory_region, 4> page_ranges;  // The record, the switch code, kernel and initrd.
};

// Empty once boot services are being left.
handed_things handed;

void free_nodes_from(uint64_t link) {
  uint64_t node = load<uint64_t>(link);
  store<uint64_t>(link, 0);
  while (node) {
    const uint64_t next = at<boot_data_node>(node)->next;
    efi_pool_free(at(node));
    node = next;
  }
}

}  // namespace

memory_region efi_hand_to_kernel(efi_pages& pages) {
  const memory_region region = pages.release();
  handed.page_ranges.add(region);
  return region;
}

void* efi_hand_pool_to_kernel(void* pool) {
  handed.pools.add(pool);
  return pool;
}

efi_status efi_hand_table_to_kernel(const efi_guid& guid, void* table) {
  void* const replaced = efi_find_config_table(guid);
  const efi_status status = efi_install_config_table(guid, table);
  if (!status.failed()) handed.tables.add({&guid, table, replaced});
  return status;
}

void efi_hand_to_kernel(boot_record& record, efi_pool<boot_data_node>& node, boot_data_type type,
                        uint32_t length) {
  if (!handed.first_node_link) handed.first_node_link = boot_data_end_link(record);
  boot_data_append(record, *node.release(), type, length);
}

void efi_hand_initrd_to_kernel(boot_record& record, memory_region initrd) {
  if (!handed.initrd_record) {
    handed.initrd_record = &record;
    handed.record_initrd = initrd_region(record);
  }
  set_initrd_region(record, initrd);
}

void efi_hand_over_for_good() { handed = {}; }

// Tables first, for they lead to memory. Pages last, for the record may lie in them.
void efi_take_back_from_kernel() {
  const handed_things taken = std::exchange(handed, {});
  for (const handed_table& entry : taken.tables.all()) {
    efi_install_config_table(*entry.guid, entry.replaced);
    efi_pool_free(entry.table);
  }
  if (taken.first_node_link) free_nodes_from(taken.first_node_link);
  if (taken.initrd_record) set_initrd_region(*taken.initrd_record, taken.record_initrd);
  for (void* pool : taken.pools.all()) efi_pool_free(pool);
  for (const memory_region pages : taken.page_ranges.all()) {
    if (efi_memory_range_release(pages)) efi_pages_free(pages.size, pages.start);
  }
}

}  // namespace boot
