#include "core/text.h"

#include <stdint.h>

namespace boot {
namespace {

int difference(char first, char second) {
  return static_cast<uint8_t>(first) - static_cast<uint8_t>(second);
}

}  // namespace

size_t strlen(const char* text) { return strnlen(text, SIZE_MAX); }

size_t strnlen(const char* text, size_t maximum) {
  size_t length = 0;
  while (length < maximum && text[length]) ++length;
  return length;
}

int strcmp(const char* first, const char* second) {
  size_t i = 0;
  while (first[i] && first[i] == second[i]) ++i;
  return difference(first[i], second[i]);
}

int strncmp(const char* first, const char* second, size_t maximum) {
  for (size_t i = 0; i < maximum; ++i) {
    if (first[i] != second[i]) return difference(first[i], second[i]) < 0 ? -1 : 1;
    if (!first[i]) break;
  }
  return 0;
}

const char* strstr(const char* haystack, const char* needle) {
  for (; !str_starts_with(haystack, needle); ++haystack) {
    if (!*haystack) return nullptr;
  }
  return haystack;
}

const char* strchr(const char* text, int character) {
  for (; *text != static_cast<char>(character); ++text) {
    if (!*text) return nullptr;
  }
  return text;
}

bool str_starts_with(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool consume_prefix(const char*& text, const char* prefix) {
  if (!str_starts_with(text, prefix)) return false;
  text += strlen(prefix);
  return true;
}

}  // namespace boot
