// The choice of the video mode, and the description of the resulting screen in the record.
#pragma once

namespace boot::realmode {

void realmode_video_setup();

}  // namespace boot::realmode
