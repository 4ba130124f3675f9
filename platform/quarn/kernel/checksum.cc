#include "kernel/checksum.h"

#include <array>

namespace quarn {
namespace {

constexpr auto remainders = [] {
  constexpr uint32_t polynomial = 0xedb88320;
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < table.size(); ++byte) {
    uint32_t remainder = byte;
    for (int bit = 0; bit < 8; ++bit) remainder = remainder >> 1 ^ (remainder & 1 ? polynomial : 0);
    table[byte] = remainder;
  }
  return table;
}();

}  // namespace

void print(summary data) {
  uint32_t crc = UINT32_MAX;
  for (const uint8_t byte : data.bytes) crc = remainders[(crc ^ byte) & 0xff] ^ crc >> 8;
  print("size ");
  print(data.bytes.size());
  print(" crc32 ");
  print(hex{~crc});
}

}  // namespace quarn
