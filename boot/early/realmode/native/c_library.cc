// What the compiler expects of a C library, even in freestanding code.

#include <stddef.h>
#include <stdint.h>

extern "C" void* memcpy(void* destination, const void* source, size_t size) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  while (size--) *to++ = *from++;
  return destination;
}

extern "C" void* memset(void* destination, int value, size_t size) {
  auto* to = static_cast<uint8_t*>(destination);
  while (size--) *to++ = value;
  return destination;
}
