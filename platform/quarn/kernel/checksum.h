// The checksum by which the report vouches for data that is too large to show.
#pragma once

#include "kernel/console.h"

namespace quarn {

// Prints as "size N crc32 0x...", with the CRC-32 of ISO 3309.
struct summary {
  std::span<const uint8_t> bytes;
};

void print(summary data);

}  // namespace quarn
