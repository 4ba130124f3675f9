// Stand-ins for the bits of the C++ library that the setup wants: its headers do not compile as
// 16-bit code.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace boot::realmode {

template <typename T>
constexpr T min(T a, T b) {
  return b < a ? b : a;
}

template <typename T>
constexpr T max(T a, T b) {
  return a < b ? b : a;
}

template <typename T>
struct span {
  constexpr span() = default;
  constexpr span(T* first, uint32_t count) : data(first), size(count) {}
  template <size_t count>
  constexpr span(T (&array)[count]) : data(array), size(count) {}

  constexpr T* begin() const { return data; }
  constexpr T* end() const { return data + size; }

  T* data = nullptr;
  uint32_t size = 0;
};

}  // namespace boot::realmode
