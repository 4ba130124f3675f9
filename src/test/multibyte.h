// Decoding characters of the locale's encoding.
#pragma once

#include <cstddef>
#include <cwchar>

namespace file_test {

// Results of rpl_mbrtoc32() that are not lengths.
constexpr size_t invalid_sequence = static_cast<size_t>(-1);
constexpr size_t incomplete_sequence = static_cast<size_t>(-2);

// Whether the character-type locale is another than "C" or "POSIX".
bool hard_locale();

// mbrtoc32(), except that a complete character leaves `state` initial, and that every byte is a
// character in the "C" locale, as POSIX demands.
size_t rpl_mbrtoc32(char32_t* out, const char* text, size_t count, mbstate_t* state);

}  // namespace file_test
