// The 16-bit setup: it fills a boot record from the BIOS and enters the protected-mode part.
#pragma once

namespace boot::realmode {

// Called by realmode_entry, with a stack and with the zero-initialised data cleared.
extern "C" [[noreturn]] void realmode_main();

}  // namespace boot::realmode
