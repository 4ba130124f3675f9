// Places in the running image, as image/stub.ld defines them.
#pragma once

#include "early/page_table.h"

namespace boot {

inline constexpr size_t page_table_pool_pages = 32;

extern "C" {
extern uint8_t image_start[], image_end[];
extern page_table head_page_tables[page_table_pool_pages];
extern page_table level_switch_page;
}

}  // namespace boot
