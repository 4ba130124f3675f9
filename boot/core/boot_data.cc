#include "core/boot_data.h"

#include <cstddef>

namespace boot {

const boot_data_node* boot_data_find(const boot_record& record, boot_data_type type) {
  for (const boot_data_node& node : boot_data_chain(record)) {
    if (node.type == type) return &node;
  }
  return nullptr;
}

uint64_t boot_data_end_link(const boot_record& record) {
  uint64_t link = address_of(&record.load_header) + offsetof(load_header, boot_data_list);
  for (const boot_data_node& node : boot_data_chain(record)) {
    link = address_of(&node) + offsetof(boot_data_node, next);
  }
  return link;
}

void boot_data_append(boot_record& record, boot_data_node& node, boot_data_type type,
                      uint32_t length) {
  node = {.next = 0, .type = type, .length = length};
  store<uint64_t>(boot_data_end_link(record), address_of(&node));
}

}  // namespace boot
