// The gate on address line 20. While it is shut, every odd MiB mirrors the one below.
#pragma once

namespace boot::realmode {

// Tries every known way, again and again. Returns 0 when the gate is open, else -1.
int realmode_a20_enable();

}  // namespace boot::realmode
