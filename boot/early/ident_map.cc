#include "early/ident_map.h"

#include <span>

#include "core/boot_data.h"
#include "core/cmdline.h"
#include "core/cpu.h"
#include "core/fatal.h"
#include "core/memory.h"
#include "core/record.h"
#include "early/ident_tables.h"
#include "early/image_layout.h"
#include "early/sev/setup.h"
#include "early/sev/status.h"

namespace boot {
namespace {

constexpr size_t pages_of_32bit_entry = 6;

using page_pool = std::span<page_table>;  // The pages that are still free.

page_pool pgt_pool;
ident_map_params stub_map;
page_table* ident_top_table;

// The first pages of the pool that hold our own tables in use when ident_map_setup starts: those
// of head_entry32, or those made before the move for a switch to 4 levels. The move copies only
// initialised data, and this is set before the move.
[[gnu::section(".data")]] size_t pool_pages_in_use = pages_of_32bit_entry;

page_table* ident_pool_take_page(void* context) {
  page_pool& pool = *static_cast<page_pool*>(context);
  if (pool.empty()) return nullptr;
  page_table* taken = pool.data();
  pool = pool.subspan(1);
  return taken;
}

void use_tables_from(page_pool pool) {
  memset(pool.data(), 0, pool.size_bytes());
  pgt_pool = pool;
  // Before the move the zero-initialised data holds what the loader left there.
  stub_map = {.take_page = ident_pool_take_page,
              .release_page = nullptr,
              .context = &pgt_pool,
              .leaf_flags = enc_mask | page::leaf_flags,
              .offset = 0,
              .allow_1g = false,
              .table_flags = enc_mask | page::table_flags};
}

// Our own tables, from the 32-bit entry or from before the move, are extended. A loader's could lie
// anywhere, even where the kernel will be unpacked, so we start anew. They need not map themselves,
// so we do not read them.
void choose_tables() {
  page_table& top = current_top_table();
  const bool level_was_added = paging_levels() == 5 && &top == &level_switch_page;
  const page_table& level4 = level_was_added ? table_named_by(top[0]) : top;
  const bool own_tables = &level4 == head_page_tables;

  use_tables_from(page_pool(head_page_tables).subspan(own_tables ? pool_pages_in_use : 0));
  ident_top_table = own_tables ? &top : ident_pool_take_page(&pgt_pool);
}

void map(memory_region region) { ident_map_add(region.start, region.end()); }

// The record first: the rest is read from it.
void map_record_and_what_it_names(const boot_record& record) {
  map({address_of(&record), sizeof(record)});
  map({cmdline_address(), command_line_length_max + 1});
  for (const boot_data_node& node : boot_data_chain(record)) map(node.region());
}

bool split_large_page(uint64_t& entry, uint64_t address) {
  page_table* table = ident_pool_take_page(&pgt_pool);
  if (!table) return false;
  uint64_t next = align_down(address, large_page_size);
  for (uint64_t& small_page : *table) {
    small_page = next | (stub_map.leaf_flags & ~page::large);
    next += page_size;
  }
  cpu::memory_fence();  // The page may hold this very code: the table must be whole first.
  entry = address_of(table) | stub_map.table_flags;
  ident_map_flush();
  return true;
}

}  // namespace

page_table& ident_map_before_move(uint64_t move_distance) {
  use_tables_from(page_pool(at<page_table>(address_of(head_page_tables) + move_distance),
                            page_table_pool_pages));
  ident_top_table = ident_pool_take_page(&pgt_pool);

  map({0, mib});  // The first MiB holds the trampoline.
  ident_map_add(address_of(image_start), address_of(image_end));
  ident_map_add(address_of(image_start) + move_distance, address_of(image_end) + move_distance);

  pool_pages_in_use = page_table_pool_pages - pgt_pool.size();
  return *ident_top_table;
}

void ident_map_setup(boot_record* record) {
  boot_record_ptr = record;
  choose_tables();

  ident_map_add(address_of(image_start), address_of(image_end));
  map_record_and_what_it_names(*record);
  sev_map_blob_and_check(*ident_top_table);

  ident_map_flush();
  snp_features_enforce();
}

void ident_map_add(uint64_t start, uint64_t end) {
  if (kernel_ident_mapping_init(stub_map, *ident_top_table, align_down(start, large_page_size),
                                align_up(end, large_page_size)) != 0) {
    stub_fatal("Error: kernel_ident_mapping_init() failed\n");
  }
}

uint64_t* ident_map_page_entry(uint64_t address) {
  touch(address);  // Has the page-fault handler map it, so that the walk finds every table.

  page_table* table = ident_top_table;
  for (int level = paging_levels(); level > 1; --level) {
    uint64_t& entry = entry_for(*table, level, address);
    if (level == 2 && (entry & page::large) && !split_large_page(entry, address)) return nullptr;
    table = &table_named_by(entry);
  }
  return &entry_for(*table, 1, address);
}

void ident_map_flush() { cpu::write_cr3(address_of(ident_top_table)); }

}  // namespace boot
