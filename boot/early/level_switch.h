// The legacy road's choice between 4- and 5-level paging. It runs before the move.
#pragma once

#include "core/boot_record.h"
#include "early/page_table.h"

namespace boot {

// Scrubs a marked record, since this is the first code to read its command line. When the loader's
// number of levels is not the wanted one, the new top-level table is made in the image's copy,
// which lies `move_distance` bytes higher: level_switch_page, or for 4 levels the first page of
// the pool.
extern "C" void paging_level_switch(boot_record* record, uint64_t move_distance);

}  // namespace boot
