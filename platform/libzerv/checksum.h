// The silo's checksum, which finds accidental damage and is fast enough to run at every load.
#pragma once

#include <cstdint>
#include <string_view>

namespace zerv {

uint64_t checksum(std::string_view bytes);

}  // namespace zerv
