// Whether the kernel can run on this processor.
#pragma once

namespace boot::realmode {

// Switches on what some processors have but hide. Returns 0, or prints what is lacking and
// returns -1.
int realmode_cpu_check();

}  // namespace boot::realmode
