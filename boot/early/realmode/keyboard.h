// The keyboard, through the BIOS.
#pragma once

namespace boot::realmode {

// Records the state of the shift keys and makes keys repeat as fast as they can.
void realmode_keyboard_init();

bool realmode_key_pending();
char realmode_getchar();
void realmode_key_flush();

// Returns 0 when no key comes within 30 seconds.
char realmode_getchar_timeout();

}  // namespace boot::realmode
