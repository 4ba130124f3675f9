// The kernel's report: lines of the form "key: value" on the first serial port.
#pragma once

#include <stdint.h>

#include <concepts>
#include <span>
#include <string_view>

namespace quarn {

struct hex {
  uint64_t value;
};

struct hex_bytes {
  std::span<const uint8_t> bytes;
};

void print(const char* text);
void print(std::string_view text);
void print(hex number);
void print(hex_bytes data);
void print_decimal(uint64_t magnitude, bool negative);

template <std::integral Number>
void print(Number number) {
  const bool negative = number < Number{};
  print_decimal(negative ? -static_cast<uint64_t>(number) : number, negative);
}

template <typename... Values>
void report(const char* key, Values... values) {
  print(key);
  print(": ");
  (print(values), ...);
  print("\n");
}

// Ends the emulator. A real machine halts.
[[noreturn]] void power_off();

}  // namespace quarn
