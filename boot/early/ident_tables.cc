#include "early/ident_tables.h"

#include <algorithm>

#include "core/error.h"
#include "early/sev/status.h"

namespace boot {
namespace {

bool is_leaf(uint64_t entry, int level) {
  return level == 1 || (level <= 3 && (entry & page::large));
}

int map_range(const ident_map_params& params, page_table& table, int level, memory_region range);

// Maps a piece that lies within the span of one entry.
int map_piece(const ident_map_params& params, uint64_t& entry, int level, memory_region piece) {
  const uint64_t leaf =
      (align_down(piece.start, entry_span(level)) - params.offset) | params.leaf_flags;
  if (level <= 2) {
    if (!(entry & (page::present | page::large | page::global))) entry = leaf;
    return 0;
  }
  if (is_leaf(entry, level)) return 0;
  if (entry & page::present) return map_range(params, table_named_by(entry), level - 1, piece);
  if (level == 3 && params.allow_1g && piece.size == entry_span(level)) {
    entry = leaf;
    return 0;
  }

  page_table* lower = params.take_page(params.context);
  if (!lower) return error::out_of_memory;
  if (const int result = map_range(params, *lower, level - 1, piece)) return result;
  entry = address_of(lower) | params.table_flags | (level > 3 ? page::stub_table : 0);
  return 0;
}

int map_range(const ident_map_params& params, page_table& table, int level, memory_region range) {
  while (range.size) {
    const uint64_t left_in_entry = entry_span(level) - range.start % entry_span(level);
    const memory_region piece{range.start, std::min(range.size, left_in_entry)};
    if (const int result = map_piece(params, entry_for(table, level, piece.start), level, piece)) {
      return result;
    }
    range = {piece.end(), range.size - piece.size};
  }
  return 0;
}

void release_tree(const ident_map_params& params, page_table& table, int level) {
  for (const uint64_t entry : table) {
    if ((entry & page::present) && !is_leaf(entry, level)) {
      release_tree(params, table_named_by(entry), level - 1);
    }
  }
  params.release_page(&table, params.context);
}

}  // namespace

int kernel_ident_mapping_init(ident_map_params& params, page_table& top, uint64_t start,
                              uint64_t end) {
  if (!params.table_flags) params.table_flags = enc_mask | page::table_flags;
  if (start >= end) return 0;
  return map_range(params, top, paging_levels(), {start + params.offset, end - start});
}

void ident_tables_release(const ident_map_params& params, page_table& top) {
  release_tree(params, top, paging_levels());
}

}  // namespace boot
