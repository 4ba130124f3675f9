// NUL-terminated 8-bit texts.
#pragma once

#include <stddef.h>

namespace boot {

size_t strlen(const char* text);
size_t strnlen(const char* text, size_t maximum);
int strcmp(const char* first, const char* second);
int strncmp(const char* first, const char* second, size_t maximum);
const char* strstr(const char* haystack, const char* needle);
const char* strchr(const char* text, int character);

inline bool str_equals(const char* first, const char* second) { return strcmp(first, second) == 0; }
bool str_starts_with(const char* text, const char* prefix);

// Steps over the prefix when the text begins with it.
bool consume_prefix(const char*& text, const char* prefix);

}  // namespace boot
