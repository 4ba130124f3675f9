// Sizes, alignment, and the conversions between addresses and pointers. The stub always runs on an
// identity map, so a physical address is a pointer's value.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace boot {

inline constexpr uint64_t kib = uint64_t{1} << 10;
inline constexpr uint64_t mib = uint64_t{1} << 20;
inline constexpr uint64_t gib = uint64_t{1} << 30;

inline constexpr uint64_t page_size = 4 * kib;
inline constexpr uint64_t large_page_size = 2 * mib;

inline constexpr uint64_t highest_address = UINT64_MAX;
inline constexpr uint64_t highest_32bit_address = UINT32_MAX;

constexpr uint64_t bit(unsigned position) { return uint64_t{1} << position; }

constexpr bool is_power_of_two(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The alignment is a power of two.
constexpr uint64_t align_down(uint64_t value, uint64_t alignment) {
  return value & ~(alignment - 1);
}
constexpr uint64_t align_up(uint64_t value, uint64_t alignment) {
  return align_down(value + alignment - 1, alignment);
}
constexpr bool is_aligned(uint64_t value, uint64_t alignment) {
  return align_down(value, alignment) == value;
}

constexpr uint64_t divide_up(uint64_t value, uint64_t unit) {
  return value / unit + (value % unit != 0);
}

constexpr uint32_t low_half(uint64_t value) { return static_cast<uint32_t>(value); }
constexpr uint32_t high_half(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
constexpr uint64_t join_halves(uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; }

template <typename T = void>
T* at(uint64_t address) {
  return reinterpret_cast<T*>(address);
}

template <typename T>
uint64_t address_of(T* pointer) {
  return reinterpret_cast<uint64_t>(pointer);
}

// For values whose address need not be aligned.
template <typename T>
T load(uint64_t address) {
  T value;
  __builtin_memcpy(&value, at(address), sizeof(T));
  return value;
}

template <typename T>
void store(uint64_t address, T value) {
  __builtin_memcpy(at(address), &value, sizeof(T));
}

// A read that the compiler must not leave out.
inline void touch(uint64_t address) { static_cast<void>(*at<const volatile uint8_t>(address)); }

struct [[gnu::packed]] memory_region {
  uint64_t start;
  uint64_t size;

  constexpr uint64_t end() const { return start + size; }
};

}  // namespace boot
