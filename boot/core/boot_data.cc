#include "core/boot_data.h"

namespace boot {

const boot_data_node* boot_data_find(const boot_record& record, boot_data_type type) {
  for (const boot_data_node& node : boot_data_chain(record)) {
    if (node.type == type) return &node;
  }
  return nullptr;
}

void boot_data_append(boot_record& record, boot_data_node& node, boot_data_type type,
                      uint32_t length) {
  node = {.next = 0, .type = type, .length = length};

  boot_data_node* last = nullptr;
  for (boot_data_node& linked : boot_data_chain(record)) last = &linked;
  if (last) {
    last->next = address_of(&node);
  } else {
    record.load_header.boot_data_list = address_of(&node);
  }
}

}  // namespace boot
