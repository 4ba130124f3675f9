// The notation of the opcode maps, and its expansion into tables by the compiler. Rows hold
// addresses, so only their expansion may reach the image.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "early/decoder/attributes.h"

namespace boot::opcode_maps {

using namespace insn_attr;

// A map has a column for each prefix id.
inline constexpr unsigned np = 1 << 0;  // No prefix.
inline constexpr unsigned p66 = 1 << 1;
inline constexpr unsigned pf3 = 1 << 2;
inline constexpr unsigned pf2 = 1 << 3;
inline constexpr unsigned each = np | p66 | pf3 | pf2;  // Four instructions of one form.
inline constexpr unsigned any = 0;                      // One instruction, whatever the prefix.

// Immediates, by the manuals' operand codes.
inline constexpr uint32_t ib = encode(immediate::byte);
inline constexpr uint32_t iw = encode(immediate::word);
inline constexpr uint32_t id = encode(immediate::dword);
inline constexpr uint32_t iz = encode(immediate::up_to_dword);
inline constexpr uint32_t iv = encode(immediate::up_to_qword);
inline constexpr uint32_t ap = encode(immediate::far_pointer);

// The encodings of an opcode. A row that names none has only the legacy one.
inline constexpr uint32_t also_vex = allows_vex;         // Legacy, and VEX or EVEX.
inline constexpr uint32_t vex = allows_vex | needs_vex;  // VEX and perhaps EVEX; or XOP.
inline constexpr uint32_t evex = allows_vex | needs_evex;

inline constexpr uint32_t bare = 0;  // Nothing follows the opcode.

constexpr uint32_t extended_by(group extension) { return modrm | encode(extension); }

// Where rows overlap, the later one holds.
struct row {
  std::string_view opcodes;  // Hexadecimal, as in "00-03 0f". For a group, values of the reg field.
  unsigned columns;
  uint32_t attributes;
};

// Not defined: a call stops the compiler.
void malformed_row();

// Removes a number from the front of the text.
constexpr unsigned take_number(std::string_view& text) {
  constexpr std::string_view digits = "0123456789abcdef";
  const size_t length = std::min(text.find_first_not_of(digits), text.size());
  if (length == 0) malformed_row();
  unsigned number = 0;
  for (const char digit : text.substr(0, length)) number = number * 16 + digits.find(digit);
  text.remove_prefix(length);
  return number;
}

constexpr bool take_separator(std::string_view& text, char separator) {
  if (!text.starts_with(separator)) return false;
  text.remove_prefix(1);
  return true;
}

constexpr void for_each_opcode(std::string_view text, auto visit) {
  do {
    const unsigned first = take_number(text);
    const unsigned last = take_separator(text, '-') ? take_number(text) : first;
    if (last < first) malformed_row();
    for (unsigned opcode = first; opcode <= last; ++opcode) visit(opcode);
  } while (take_separator(text, ' '));
  if (!text.empty()) malformed_row();
}

// Look-ups start in the first column, so that one always exists.
constexpr bool has_column(std::span<const row> rows, unsigned column) {
  unsigned columns = np;
  for (const row& line : rows) columns |= line.columns;
  return columns & 1 << column;
}

template <size_t size>
consteval std::array<uint32_t, size> expand(std::span<const row> rows, unsigned column) {
  std::array<uint32_t, size> table{};
  for (const row& line : rows) {
    const bool applies = line.columns == any || (line.columns & 1 << column);
    const bool leads_on = column == 0 && (line.columns & ~np);
    for_each_opcode(line.opcodes, [&](unsigned opcode) {
      uint32_t& entry = table.at(opcode);
      if (applies) entry = line.attributes | (entry & has_variants);
      if (leads_on) entry |= has_variants;
    });
  }
  return table;
}

}  // namespace boot::opcode_maps
