// The choice of a serial port by the options "earlyprintk" and "console".
#pragma once

namespace boot::realmode {

void realmode_console_init();

}  // namespace boot::realmode
