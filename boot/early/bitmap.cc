#include "early/bitmap.h"

#include <algorithm>

#include "core/address.h"

namespace boot {
namespace {

constexpr uint64_t word_bits = 64;

uint64_t next_bit(const uint64_t* bitmap, uint64_t size, uint64_t from, bool wanted) {
  for (uint64_t i = from; i < size; ++i) {
    if (static_cast<bool>(bitmap[i / word_bits] & bit(i % word_bits)) == wanted) return i;
  }
  return size;
}

// Calls change(word, mask) for each word that the range touches.
template <typename Change>
void change_range(uint64_t* bitmap, uint64_t first, uint64_t count, Change change) {
  while (count) {
    const uint64_t in_word = std::min(count, word_bits - first % word_bits);
    change(bitmap[first / word_bits], UINT64_MAX >> (word_bits - in_word) << first % word_bits);
    first += in_word;
    count -= in_word;
  }
}

}  // namespace

uint64_t bitmap_next_set(const uint64_t* bitmap, uint64_t size, uint64_t from) {
  return next_bit(bitmap, size, from, true);
}

uint64_t bitmap_next_clear(const uint64_t* bitmap, uint64_t size, uint64_t from) {
  return next_bit(bitmap, size, from, false);
}

void bitmap_set_range(uint64_t* bitmap, uint32_t first, uint32_t count) {
  change_range(bitmap, first, count, [](uint64_t& word, uint64_t mask) { word |= mask; });
}

void bitmap_clear_range(uint64_t* bitmap, uint32_t first, uint32_t count) {
  change_range(bitmap, first, count, [](uint64_t& word, uint64_t mask) { word &= ~mask; });
}

}  // namespace boot
