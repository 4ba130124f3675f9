// The text screen: its description in the record, and its contents across a change of mode.
#pragma once

namespace boot::realmode {

void realmode_screen_params_store();

// Both go by the description that was stored last. Without room on the heap they do nothing.
void screen_save();
void screen_restore();

}  // namespace boot::realmode
