// The three ways of asking the BIOS about memory. The kernel picks among the answers.
#pragma once

namespace boot::realmode {

void realmode_detect_memory();

}  // namespace boot::realmode
