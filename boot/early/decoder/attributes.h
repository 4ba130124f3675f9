// The attribute word, which tells the decoder what follows an opcode, and its look-ups.
#pragma once

#include <stdint.h>

namespace boot {
namespace insn_attr {

// The legacy prefixes come first. The first three can select an instruction, and their numbers are
// the prefix ids, which are also the values of a VEX prefix's pp field.
enum class prefix : uint32_t {
  none,
  operand_size,
  rep,
  repne,
  lock,
  cs,
  ds,
  es,
  fs,
  gs,
  ss,
  address_size,
  rex,
  vex2,
  vex3,
  evex,
  rex2,
  xop,
};
inline constexpr unsigned prefix_id_count = 4;

// Also the numbers that VEX and EVEX give these maps.
enum class escape : uint32_t { none, map_0f, map_0f38, map_0f3a };

// The opcodes that the reg field of the ModRM byte extends. The comments give the manuals' group
// number or, where they have none, the opcode.
enum class group : uint32_t {
  none,
  arithmetic,             // 1
  pop,                    // 1A
  shift,                  // 2
  move_byte,              // 11
  move,                   // 11
  unary_byte,             // 3
  unary,                  // 3
  step_byte,              // 4
  step_or_branch,         // 5
  descriptor,             // 6
  system,                 // 7
  prefetch_write,         // P
  prefetch,               // 16
  cache_demote,           // 0f 1c
  control_flow,           // 0f 1e
  shift_words,            // 12
  shift_dwords,           // 13
  shift_qwords,           // 14
  hash_engine,            // 0f a6
  cipher_engine,          // 0f a7
  state_or_fence,         // 15
  undefined,              // 10
  bit_test,               // 8
  exchange_or_random,     // 9
  sparse_prefetch_dword,  // 18
  sparse_prefetch_qword,  // 19
  lowest_bit,             // 17
  history_reset,          // 0f 3a f0
  trailing_bits_1,        // XOP 9 01
  trailing_bits_2,        // XOP 9 02
  profiling,              // XOP 9 12, XOP 10 12
};

enum class immediate : uint32_t {
  none,
  byte,
  word,
  dword,
  qword,
  far_pointer,
  up_to_dword,  // As wide as the operand, but a 64-bit operand has 32 bits.
  up_to_qword,  // As wide as the operand.
};

// Each of the four types above has a field of the word.
struct field {
  unsigned shift;
  unsigned width;

  constexpr uint32_t value_count() const { return uint32_t{1} << width; }
  constexpr uint32_t mask() const { return (value_count() - 1) << shift; }
};
template <typename T>
inline constexpr field field_of{};
template <>
inline constexpr field field_of<prefix>{.shift = 0, .width = 5};
template <>
inline constexpr field field_of<escape>{.shift = 5, .width = 2};
template <>
inline constexpr field field_of<group>{.shift = 7, .width = 5};
template <>
inline constexpr field field_of<immediate>{.shift = 12, .width = 3};

template <typename T>
constexpr T get(uint32_t attributes) {
  return T{(attributes & field_of<T>.mask()) >> field_of<T>.shift};
}

template <typename T>
constexpr uint32_t encode(T value) {
  return static_cast<uint32_t>(value) << field_of<T>.shift;
}

inline constexpr uint32_t modrm = 1 << 15;
inline constexpr uint32_t operand_64 = 1 << 16;  // In 64-bit mode, whatever the prefixes say.
inline constexpr uint32_t second_immediate = 1 << 17;
inline constexpr uint32_t memory_offset = 1 << 18;
inline constexpr uint32_t has_variants = 1 << 19;  // The prefix id selects another table.
inline constexpr uint32_t allows_vex = 1 << 20;    // Or EVEX, or XOP.
inline constexpr uint32_t needs_vex = 1 << 21;     // Likewise.
inline constexpr uint32_t needs_evex = 1 << 22;
inline constexpr uint32_t refuses_rex2 = 1 << 23;  // The processor does; the decoder does not ask.
inline constexpr uint32_t sized_by_pp = 1 << 25;   // EVEX's pp field acts as the 0x66 prefix.
inline constexpr uint32_t invalid_64 = 1 << 26;

}  // namespace insn_attr

// Static data can hold no addresses, so the tables are indexed at run time. Until then every table
// but that of the one-byte opcodes is missing.
void insn_tables_init();

uint32_t insn_attr_primary(uint8_t byte);

// 1, 2 or 3 for the bytes 0x66, 0xf3 and 0xf2, else 0.
unsigned insn_attr_prefix_id(uint8_t byte);

// These give 0 where there is no table.
uint32_t insn_attr_escape(uint8_t byte, unsigned last_prefix_id, uint32_t escape_attribute);
uint32_t insn_attr_avx(uint8_t byte, unsigned map, unsigned pp);
uint32_t insn_attr_xop(uint8_t byte, unsigned map);  // The map as the prefix has it: from 8.

// The opcode's attribute without its group, and with whatever the group's entry adds.
uint32_t insn_attr_group(uint8_t modrm, unsigned last_prefix_id, uint32_t group_attribute);

}  // namespace boot
