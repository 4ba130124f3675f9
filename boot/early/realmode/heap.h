// The space between the setup's data and its stack. Nothing is freed, except all at once.
#pragma once

#include <stdint.h>

namespace boot::realmode {

// Without the loader's word on where the heap ends, this warns and leaves it empty.
void heap_init();
void heap_reset();

bool heap_has_room(uint32_t size);

// Null when there is no room. Blocks of even size follow one another without a gap.
void* heap_take(uint32_t size);

}  // namespace boot::realmode
