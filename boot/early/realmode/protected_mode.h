// The setup's last step: quietening the machine and entering the protected-mode part.
#pragma once

namespace boot::realmode {

[[noreturn]] void realmode_go_protected();

}  // namespace boot::realmode
