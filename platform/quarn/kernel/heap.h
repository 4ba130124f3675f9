// The heap behind memory_allocate and memory_free.
#pragma once

#include <stddef.h>

namespace quarn {

size_t heap_blocks_in_use();

}  // namespace quarn
