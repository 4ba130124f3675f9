// The BIOS's GSIC query, whose answer only the kernel understands.
#pragma once

namespace boot::realmode {

void realmode_gsic_query();

}  // namespace boot::realmode
