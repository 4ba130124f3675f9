// Decodes one x86 instruction from a window of bytes, in 64-bit or 32-bit mode. It finds the
// instruction's parts and their sizes, and does not tell defined legacy opcodes from undefined
// ones.
#pragma once

#include <stdint.h>

#include "early/decoder/attributes.h"

namespace boot {

inline constexpr int insn_max_length = 15;

enum class insn_mode {
  bits32 = 0,
  bits64 = 1,
  stub = 2,  // The mode that the stub itself runs in.
};

struct insn_part {
  uint32_t value;  // The first byte is the lowest.
  bool decoded;
  uint8_t byte_count;

  constexpr uint8_t byte(unsigned index) const { return static_cast<uint8_t>(value >> 8 * index); }
  constexpr void set_byte(unsigned index, uint8_t content) {
    value ^= static_cast<uint32_t>(byte(index) ^ content) << 8 * index;
  }
};

struct insn_record {
  // The distinct prefixes in order of appearance, except that byte 3 is always the last prefix.
  // The count includes repeats.
  insn_part legacy_prefixes;
  insn_part rex;  // REX or REX2.
  insn_part vex;  // VEX, EVEX or XOP. Byte 2 holds W and pp, also for the two-byte form.
  insn_part opcode;
  insn_part modrm;
  insn_part sib;
  insn_part displacement;  // Sign-extended, as the immediates are.
  insn_part immediate;
  insn_part immediate_2;  // The high half of 64 bits, a far pointer's selector, or ENTER's level.
  int32_t emulation_prefix_len;
  uint32_t attributes;
  uint8_t operand_size;  // In bytes, as the address size is.
  uint8_t address_size;
  uint8_t length;
  bool is_64bit;
  const uint8_t* buffer_start;
  const uint8_t* buffer_end;
  const uint8_t* cursor;
  int failure;  // A failed stage leaves the cursor inside a part, so nothing may go on from there.
};

// Decodes a whole instruction; insn_tables_init must have run. Returns 0, error::no_data when the
// window ends too early or the operand has no form of that size, or error::invalid_argument when
// the opcode does not go with its prefix.
int insn_decode_buffer(insn_record& insn, const void* buffer, int length, insn_mode mode);

// The same in steps. Each stage runs once, after those before it, and then repeats its result.
void insn_record_init(insn_record& insn, const void* buffer, int length, bool is_64bit);
int insn_prefixes_decode(insn_record& insn);
int insn_opcode_decode(insn_record& insn);
int insn_modrm_decode(insn_record& insn);
int insn_sib_decode(insn_record& insn);
int insn_displacement_decode(insn_record& insn);
int insn_imm_decode(insn_record& insn);
int insn_length(insn_record& insn);

// These run the stages that they need.
bool insn_is_rep_prefixed(insn_record& insn);
bool insn_is_rip_relative(insn_record& insn);

}  // namespace boot
