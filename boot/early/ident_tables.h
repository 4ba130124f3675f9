// Builds and takes apart a tree of page tables that maps physical memory at a fixed offset.
#pragma once

#include "early/page_table.h"

namespace boot {

struct ident_map_params {
  page_table* (*take_page)(void* context);  // A zeroed page, or null.
  void (*release_page)(page_table* table, void* context);
  void* context;
  uint64_t leaf_flags;
  uint64_t offset;  // Virtual minus physical address.
  bool allow_1g;
  uint64_t table_flags;  // 0: the usual ones.
};

// Maps the 2 MiB pages that [start, end) touches, and leaves alone what is mapped already. Returns
// 0, or error::out_of_memory when there are not enough pages for the tables.
int kernel_ident_mapping_init(ident_map_params& params, page_table& top, uint64_t start,
                              uint64_t end);

// Releases every table of the tree, each after those below it.
void ident_tables_release(const ident_map_params& params, page_table& top);

}  // namespace boot
