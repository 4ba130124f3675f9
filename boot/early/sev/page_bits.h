// Changes to the mapping of one 4 KiB page of the stub's identity map. Each returns 0, or
// error::out_of_memory when there is no table left to split its 2 MiB page with.
#pragma once

#include <stdint.h>

namespace boot {

// Under SNP these also make the page shared or private.
int page_clear_enc(uint64_t address);
int page_set_enc(uint64_t address);

int page_clear_present(uint64_t address);

}  // namespace boot
