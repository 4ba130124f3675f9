// The number parsers behind every numeric option.
#pragma once

#include <stdint.h>

namespace boot {

// As in C: "0x" makes a number hexadecimal and a leading "0" makes it octal.
inline constexpr unsigned automatic_base = 0;

// Reads as many digits as there are, modulo 2^64. `end` may be null; it receives the first byte
// not used.
uint64_t parse_u64(const char* text, const char** end, unsigned base);

// The same in the automatic base, with an optional suffix K, M, G, T, P or E in either case.
uint64_t parse_size(const char* text, const char** end);

// Takes only a text that is one number, with an optional "+" before it and line feed behind it.
// Returns 0 and stores the result, or returns error::invalid_argument or error::out_of_range.
int parse_u64_strict(const char* text, unsigned base, uint64_t& result);

inline int parse_ulong_strict(const char* text, unsigned base, uint64_t& result) {
  return parse_u64_strict(text, base, result);
}

}  // namespace boot
