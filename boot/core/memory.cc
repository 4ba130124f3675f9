#include "core/memory.h"

#include "core/address.h"
#include "core/fatal.h"

namespace boot {
namespace {

using word = uint64_t;

bool overtakes_source(uint64_t destination, uint64_t source, size_t count) {
  return destination > source && destination - source < count;
}

void copy_forward(uint64_t destination, uint64_t source, size_t count) {
  const size_t whole_words = align_down(count, sizeof(word));
  size_t done = 0;
  // The whole kernel passes through this loop when its segments move into place.
#pragma GCC unroll 4
  for (; done < whole_words; done += sizeof(word)) {
    store(destination + done, load<word>(source + done));
  }
  for (; done < count; ++done) store(destination + done, load<uint8_t>(source + done));
}

void copy_backward(uint64_t destination, uint64_t source, size_t count) {
  while (count--) store(destination + count, load<uint8_t>(source + count));
}

}  // namespace

void* memmove(void* destination, const void* source, size_t count) {
  if (overtakes_source(address_of(destination), address_of(source), count)) {
    copy_backward(address_of(destination), address_of(source), count);
  } else {
    copy_forward(address_of(destination), address_of(source), count);
  }
  return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
  if (overtakes_source(address_of(destination), address_of(source), count)) {
    stub_warn("Avoiding potentially unsafe overlapping memcpy()!");
  }
  return memmove(destination, source, count);
}

void* memset(void* destination, int value, size_t count) {
  constexpr word one_in_every_byte = 0x0101010101010101;
  const auto byte = static_cast<uint8_t>(value);
  const uint64_t start = address_of(destination);
  size_t done = 0;
  for (; count - done >= sizeof(word); done += sizeof(word)) {
    store(start + done, byte * one_in_every_byte);
  }
  for (; done < count; ++done) store(start + done, byte);
  return destination;
}

int mem_differs(const void* first, const void* second, size_t count) {
  const auto* left = static_cast<const uint8_t*>(first);
  const auto* right = static_cast<const uint8_t*>(second);
  for (size_t i = 0; i < count; ++i) {
    if (left[i] != right[i]) return 1;
  }
  return 0;
}

uint8_t byte_sum(const void* data, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += static_cast<const uint8_t*>(data)[i];
  return sum;
}

}  // namespace boot
