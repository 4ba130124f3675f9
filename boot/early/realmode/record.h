// The boot record that the setup fills and hands on.
#pragma once

#include "core/boot_record.h"

namespace boot::realmode {

extern boot_record realmode_record;

// Copies the header into the record as the loader left it. Everyone else reads the copy.
void realmode_header_copy();

inline bool loader_gave_heap() {
  return realmode_record.load_header.header_flags & header_flag::setup_heap_valid;
}

}  // namespace boot::realmode
