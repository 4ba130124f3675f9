#include "firmware/handed_to_kernel.h"

#include <array>
#include <cstddef>
#include <utility>

#include "core/cpu.h"
#include "core/record.h"
#include "firmware/protection.h"

namespace boot {
namespace {

// One place for each kind, in the order in which the road hands them over.
template <typename T, typename Kind>
class handed_list {
 public:
  void add(Kind kind, const T& item) {
    entry& place = entries_[static_cast<size_t>(kind)];
    if (place.taken) cpu::halt_forever();
    place = {item, true};
  }

  template <typename Action>
  void for_each(Action action) const {
    for (const entry& place : entries_) {
      if (place.taken) action(place.item);
    }
  }

 private:
  struct entry {
    T item;
    bool taken;
  };
  std::array<entry, static_cast<size_t>(Kind::count)> entries_{};
};

struct installed_table {
  const efi_guid* guid;
  void* table;
  void* replaced;  // Or null.
};

struct handed_things {
  handed_list<installed_table, handed_table> tables;
  uint64_t first_node_link = 0;  // The address of the link that the first node went into.
  boot_record* initrd_record = nullptr;
  memory_region record_initrd{};  // What that record said before.
  handed_list<void*, handed_pool> pools;
  handed_list<memory_region, handed_pages> page_ranges;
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

memory_region efi_hand_to_kernel(handed_pages kind, efi_pages& pages) {
  const memory_region region = pages.release();
  handed.page_ranges.add(kind, region);
  return region;
}

void* efi_hand_pool_to_kernel(handed_pool kind, void* pool) {
  handed.pools.add(kind, pool);
  return pool;
}

efi_status efi_hand_table_to_kernel(handed_table kind, const efi_guid& guid, void* table) {
  void* const replaced = efi_find_config_table(guid);
  const efi_status status = efi_install_config_table(guid, table);
  if (!status.failed()) handed.tables.add(kind, {&guid, table, replaced});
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
  taken.tables.for_each([](const installed_table& entry) {
    efi_install_config_table(*entry.guid, entry.replaced);
    efi_pool_free(entry.table);
  });
  if (taken.first_node_link) free_nodes_from(taken.first_node_link);
  if (taken.initrd_record) set_initrd_region(*taken.initrd_record, taken.record_initrd);
  taken.pools.for_each([](void* pool) { efi_pool_free(pool); });
  taken.page_ranges.for_each([](memory_region pages) {
    if (efi_memory_range_release(pages)) efi_pages_free(pages.size, pages.start);
  });
}

}  // namespace boot
