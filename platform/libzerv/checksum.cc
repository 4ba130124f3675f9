// Four independent sums keep the multiplier busy, so the checksum runs at the speed of memory.
#include "checksum.h"

#include <array>
#include <cstring>

namespace zerv {
namespace {

using block = std::array<uint64_t, 4>;

// Every operation here can be undone, so damage within one word always changes the result.
constexpr uint64_t mix(uint64_t sum, uint64_t word) {
  constexpr uint64_t multiplier = 0x9e3779b97f4a7c15;  // 2^64 over the golden ratio; odd.
  const uint64_t product = (sum ^ word) * multiplier;
  return (product ^ (product >> 32)) * multiplier;
}

void add_block(block& sums, const char* bytes, size_t size) {
  block words{};
  std::memcpy(words.data(), bytes, size);
  sums = {mix(sums[0], words[0]), mix(sums[1], words[1]), mix(sums[2], words[2]),
          mix(sums[3], words[3])};
}

}  // namespace

uint64_t checksum(std::string_view bytes) {
  uint64_t result = bytes.size();
  block sums = {1, 2, 3, 4};
  for (; bytes.size() >= sizeof(block); bytes.remove_prefix(sizeof(block))) {
    add_block(sums, bytes.data(), sizeof(block));
  }
  if (!bytes.empty()) add_block(sums, bytes.data(), bytes.size());
  for (const uint64_t sum : sums) result = mix(result, sum);
  return result;
}

}  // namespace zerv
