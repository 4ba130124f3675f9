// How much stack is left. Deep nesting must end in a message, not in a fault.
#pragma once

#include <cstddef>

namespace file_test {

// The bytes between the caller's frame and the lowest address that the stack limit lets the stack
// grow to. Without a limit, as good as endless.
size_t stack_room();

}  // namespace file_test
