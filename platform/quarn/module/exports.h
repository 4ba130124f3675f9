// The symbols that the kernel offers to modules.
#pragma once

#include <string_view>

namespace quarn {

// Null when the name is not offered.
const void* exported_symbol(std::string_view name);

}  // namespace quarn
