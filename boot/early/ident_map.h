// The legacy road's own identity map. It starts with the little that the stub needs at once and
// grows through page faults. The kernel starts on it.
#pragma once

#include "core/boot_record.h"
#include "early/page_table.h"

namespace boot {

// Makes the map and switches to it. It also sets boot_record_ptr.
extern "C" void ident_map_setup(boot_record* record);

// Before the move, for a switch to 4 levels: fills the first pages of the copy's pool with tables
// of 4 levels for what the entry needs until ident_map_setup, which extends them. Those are the
// first MiB, the image and its copy. The record and what it names are next read by
// ident_map_setup, which maps them first. The loader's tables need not map themselves, so they
// are not read. Returns the top-level table.
page_table& ident_map_before_move(uint64_t move_distance);

// Maps the 2 MiB pages that [start, end) touches. Halts when the pool of tables is used up.
void ident_map_add(uint64_t start, uint64_t end);

// The entry that maps just the address's 4 KiB page, for which its 2 MiB page is split if need be.
// Null when the pool is used up.
uint64_t* ident_map_page_entry(uint64_t address);

// Makes a changed entry take effect.
void ident_map_flush();

}  // namespace boot
