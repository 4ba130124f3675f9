// The legacy road's choice between 4- and 5-level paging. It runs before the move.
#pragma once

#include "core/boot_record.h"
#include "early/page_table.h"

namespace boot {

// Scrubs a marked record, since this is the first code to read its command line. When the loader's
// number of levels is not the wanted one, `new_top_table` is filled and becomes the top-level
// table.
extern "C" void paging_level_switch(boot_record* record, page_table* new_top_table);

}  // namespace boot
