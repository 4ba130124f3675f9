#include "core/char_class.h"

namespace boot {
namespace {

using namespace char_class;

struct class_range {
  uint8_t first, last, classes;
};

constexpr class_range class_ranges[] = {
    // ASCII
    {0x00, 0x1f, control},
    {'\t', '\r', space},
    {' ', ' ', space | hard_space},
    {'!', '/', punctuation},
    {'0', '9', digit},
    {':', '@', punctuation},
    {'A', 'Z', upper},
    {'A', 'F', hex_letter},
    {'[', '`', punctuation},
    {'a', 'z', lower},
    {'a', 'f', hex_letter},
    {'{', '~', punctuation},
    {0x7f, 0x7f, control},
    // The upper half of Latin-1
    {0xa0, 0xa0, space | hard_space},
    {0xa1, 0xbf, punctuation},
    {0xc0, 0xd6, upper},
    {0xd7, 0xd7, punctuation},
    {0xd8, 0xde, upper},
    {0xdf, 0xf6, lower},
    {0xf7, 0xf7, punctuation},
    {0xf8, 0xff, lower},
};

consteval std::array<uint8_t, 256> expand_class_ranges() {
  std::array<uint8_t, 256> table{};
  for (const auto& [first, last, classes] : class_ranges) {
    for (unsigned character = first; character <= last; ++character) table[character] |= classes;
  }
  return table;
}

}  // namespace

constexpr std::array<uint8_t, 256> char_class_table = expand_class_ranges();

}  // namespace boot
