// The identifier of UEFI protocols, tables and variable vendors.
#pragma once

#include <stdint.h>

namespace boot {

struct efi_guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(efi_guid) == 16);

// "01234567-89ab-cdef-0123-456789abcdef"_guid, in lower case.
consteval efi_guid operator""_guid(const char* text, unsigned long) {
  const auto next_digits = [&text](int count) {
    if (*text == '-') ++text;
    uint32_t value = 0;
    for (; count; --count, ++text) {
      value = value * 16 + (*text <= '9' ? *text - '0' : *text - 'a' + 10);
    }
    return value;
  };
  efi_guid guid{};
  guid.data1 = next_digits(8);
  guid.data2 = next_digits(4);
  guid.data3 = next_digits(4);
  for (uint8_t& byte : guid.data4) byte = next_digits(2);
  return guid;
}

}  // namespace boot
