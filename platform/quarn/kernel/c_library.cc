// The routines that the compiler expects of every environment.

#include <stddef.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
  void* next = destination;
  asm volatile("rep movsb" : "+D"(next), "+S"(source), "+c"(count) : : "memory");
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  void* next = destination;
  asm volatile("rep stosb" : "+D"(next), "+c"(count) : "a"(value) : "memory");
  return destination;
}

int memcmp(const void* first, const void* second, size_t count) {
  const auto* left = static_cast<const unsigned char*>(first);
  const auto* right = static_cast<const unsigned char*>(second);
  for (size_t i = 0; i < count; ++i) {
    if (left[i] != right[i]) return left[i] - right[i];
  }
  return 0;
}

size_t strlen(const char* text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}
}
