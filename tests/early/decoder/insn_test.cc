// The decoder's record, its failures, and its keeping to the window.

#include "early/decoder/insn.h"

#include <gtest/gtest.h>

#include <random>

#include "bytes.h"
#include "core/error.h"

namespace boot {
namespace {

using enum insn_mode;

// Decodes short byte strings and checks the record's fields, the error numbers and that no read
// leaves the window. Most tests go through decode, which turns hexadecimal text into a buffer of
// exact size and runs all stages at once; others call the stages or insn_decode_buffer directly.
// Input that ends too early gives no_data, and an opcode that its prefix does not allow gives
// invalid_argument. The opcode tables must exist before any decoding, so SetUp builds them.
class decoder : public testing::Test {
 protected:
  void SetUp() override { insn_tables_init(); }

  // Overwrites both code and insn, so a caller must check or copy one result before it decodes the
  // next text.
  int decode(const std::string& text, insn_mode mode = bits64) {
    code = from_hex(text);
    return insn_decode_buffer(insn, code.data(), code.size(), mode);
  }

  // The record keeps pointers into these bytes, so they must stay in place for as long as a stage
  // may still run on insn.
  bytes code;
  insn_record insn;
};

TEST_F(decoder, finds_the_parts) {
  // The defaults describe a 64-bit instruction with four-byte operands and no optional parts, so a
  // case names only what differs.
  const struct {
    const char* text;
    insn_mode mode = bits64;
    // The opcode bytes in memory order, read as a little-endian number: 0f 38 00 becomes 0x00380f.
    // Behind VEX only the last byte counts, as the prefix has replaced the escapes.
    uint32_t opcode;
    // W beats the 66 prefix. PUSH has 8 even with 66, and W in a VEX prefix counts only in 64-bit
    // mode: the same c4 e2 f8 f2 c0 gives 8 there and 4 in 32-bit mode.
    int operand_size = 4;
    int address_size = 8;
    uint32_t modrm = 0, sib = 0;
    // Sign-extended from its encoded size: the byte fe is -2, and the 16-bit 00 80 is -0x8000.
    int32_t displacement = 0;
    // A 64-bit constant is split into its lower and upper half. Shorter ones are sign-extended, so
    // 80 becomes 0xffffff80, but the far pointer's selector 00 f0 stays 0xf000.
    uint32_t immediate = 0, immediate_2 = 0;
  } cases[] = {
      {.text = "0f a2", .opcode = 0xa20f},
      {.text = "0f 01 f9", .opcode = 0x010f, .modrm = 0xf9},
      {.text = "66 e5 40", .opcode = 0xe5, .operand_size = 2, .immediate = 0x40},
      {.text = "66 66 e5 80", .opcode = 0xe5, .operand_size = 2, .immediate = 0xffffff80},
      {.text = "67 67 6d", .mode = stub, .opcode = 0x6d, .address_size = 4},
      {.text = "66 50", .opcode = 0x50, .operand_size = 8},
      {.text = "50", .mode = insn_mode{3}, .opcode = 0x50, .address_size = 4},
      {.text = "48 c7 c0 01 00 00 00",
       .opcode = 0xc7,
       .operand_size = 8,
       .modrm = 0xc0,
       .immediate = 1},
      {.text = "48 b8 01 00 00 00 02 00 00 00",
       .opcode = 0xb8,
       .operand_size = 8,
       .immediate = 1,
       .immediate_2 = 2},
      {.text = "a1 01 00 00 00 02 00 00 00", .opcode = 0xa1, .immediate = 1, .immediate_2 = 2},
      {.text = "67 a1 01 02 03 04", .opcode = 0xa1, .address_size = 4, .immediate = 0x04030201},
      {.text = "c8 00 80 ff", .opcode = 0xc8, .immediate = 0xffff8000, .immediate_2 = 0xffffffff},
      {.text = "ea 01 00 00 00 00 f0",
       .mode = bits32,
       .opcode = 0xea,
       .address_size = 4,
       .immediate = 1,
       .immediate_2 = 0xf000},
      {.text = "66 0f 38 00 44 24 fe",
       .opcode = 0x00380f,
       .operand_size = 2,
       .modrm = 0x44,
       .sib = 0x24,
       .displacement = -2},
      {.text = "67 8b 06 00 80",
       .mode = bits32,
       .opcode = 0x8b,
       .address_size = 2,
       .modrm = 0x06,
       .displacement = -0x8000},
      {.text = "c4 e2 79 18 07", .opcode = 0x18, .modrm = 0x07},
      {.text = "c4 e2 f8 f2 c0", .opcode = 0xf2, .operand_size = 8, .modrm = 0xc0},
      {.text = "c4 e2 f8 f2 c0", .mode = bits32, .opcode = 0xf2, .address_size = 4, .modrm = 0xc0},
      {.text = "48 c5 c0", .opcode = 0xc5, .operand_size = 8, .modrm = 0xc0},  // No VEX after REX.
      {.text = "f0 f2 2e 3e 26", .opcode = 0x26},  // No room for a fifth prefix.
      {.text = "06", .opcode = 0x06},
      {.text = "9a", .opcode = 0x9a},  // Invalid in this mode, and so without its operand.
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.text);
    ASSERT_EQ(decode(expected.text, expected.mode), 0);
    EXPECT_EQ(insn.length, code.size());
    EXPECT_EQ(insn.opcode.value, expected.opcode);
    EXPECT_EQ(insn.operand_size, expected.operand_size);
    EXPECT_EQ(insn.address_size, expected.address_size);
    EXPECT_EQ(insn.modrm.value, expected.modrm);
    EXPECT_EQ(insn.sib.value, expected.sib);
    EXPECT_EQ(static_cast<int32_t>(insn.displacement.value), expected.displacement);
    EXPECT_EQ(insn.immediate.value, expected.immediate);
    EXPECT_EQ(insn.immediate_2.value, expected.immediate_2);
  }
}

// The sweep's reference knows none of these, so they are assembled by hand from the manuals.
TEST_F(decoder, measures_the_newest_encodings) {
  // Only lengths are checked, and they depend on the immediate's size. In 62 f4 7d 18 81 the pp
  // field selects a 16-bit operand, for 8 bytes in all; with fd in place of 7d W is set too, and
  // the immediate grows to four bytes, for 10.
  for (const char* text : {
           "d5 18 b8 01 02 03 04 05 06 07 08",  // MOV r16, imm64
           "d5 00 a1 01 02 03 04 05 06 07 08",  // JMPABS
           "d5 c0 af 04 24",                    // IMUL r16d, [rsp]
           "66 d5 90 c4 c0 01",                 // PINSRW xmm0, r16d, 1
           "62 f4 7c 18 01 d8",                 // ADD eax, eax, ebx
           "62 f4 7c 18 81 c0 01 02 03 04",     // ADD eax, eax, imm32
           "62 f4 7d 18 81 c0 01 02",           // ADD ax, ax, imm16
           "62 f4 fd 18 81 c0 01 02 03 04",     // W overrides pp.
           "62 f4 7d 0c 69 c0 01 02",           // IMUL ax, ax, imm16
           "62 f4 05 02 f7 c0 01 02",           // CTESTB ax, imm16
           "62 f4 7c 18 f7 d8",                 // NEG eax, eax
           "62 f4 64 18 ff f0",                 // PUSH2
           "62 f4 64 18 8f c0",                 // POP2
           "c4 e7 7b f8 c0 01 02 03 04",        // URDMSR rax, imm32
           "62 f7 7e 08 f6 c0 01 02 03 04",     // WRMSRNS imm32, rax
           "c4 e2 69 e0 08",                    // CMPOXADD
           "c4 e3 69 de cb 01",                 // VSM3RNDS2
           "62 f3 6f 08 52 cb 01",              // VMINMAXBF16
           "62 f5 6d 08 58 cb",                 // VADDBF16
       }) {
    EXPECT_EQ(decode(text), 0) << text;
    EXPECT_EQ(insn.length, code.size()) << text;
  }
}

TEST_F(decoder, records_the_prefixes) {
  const struct {
    const char* text;
    // The first four distinct prefixes fill the bytes from the bottom, and the last one seen is
    // also kept in the top byte. A repeated prefix trades places with the top one: after 66 2e 67
    // f3 the slots are 0xf3672e66, and another 66 makes them 0x66672ef3.
    uint32_t slots;
    // Counts repeats too, since it measures bytes: 66 66 fills one slot but counts as 2.
    int count;
    bool repeated;
    // Both have their first byte lowest, so d5 11 is 0x11d5. A two-byte VEX is given the third
    // byte of the long form, made from the low seven bits of its second: c5 f8 becomes 0x78f8c5.
    uint32_t rex = 0, vex = 0;
    // UD2 takes two bytes and the signature three. All five count towards the instruction's
    // length, and ordinary prefixes may follow them.
    int emulation = 0;
  } cases[] = {
      {"6c", 0, 0, false},
      {"f3 6c", 0xf30000f3, 1, true},
      {"66 66 6d", 0x66000066, 2, false},
      {"f2 66 48 6d", 0x660066f2, 2, true, 0x48},
      {"66 2e 67 f3 6d", 0xf3672e66, 4, true},
      {"66 2e 67 f3 66 6d", 0x66672ef3, 5, true},
      {"d5 11 90", 0, 0, false, 0x11d5},
      {"c5 f8 77", 0, 0, false, 0, 0x78f8c5},
      {"0f 0b 78 65 6e 0f a2", 0, 0, false, 0, 0, 5},
      {"0f 0b 6b 76 6d f3 6c", 0xf30000f3, 1, true, 0, 0, 5},
  };
  for (const auto& [text, slots, count, repeated, rex, vex, emulation] : cases) {
    SCOPED_TRACE(text);
    ASSERT_EQ(decode(text), 0);
    EXPECT_EQ(insn.length, code.size());
    EXPECT_EQ(insn.legacy_prefixes.value, slots);
    EXPECT_EQ(insn.legacy_prefixes.byte_count, count);
    EXPECT_EQ(insn_is_rep_prefixed(insn), repeated);
    EXPECT_EQ(insn.rex.value, rex);
    EXPECT_EQ(insn.vex.value, vex);
    EXPECT_EQ(insn.emulation_prefix_len, emulation);
  }
}

TEST_F(decoder, refuses_an_opcode_that_does_not_go_with_its_prefix) {
  for (const char* text : {
           "66 0f 38 18 07",     // Needs VEX.
           "0f 38 f3 c8",        // A group that does.
           "c4 e2 79 11 c0",     // Needs EVEX.
           "c4 e4 78 01 c0",     // A map that does.
           "c5 f8 a2",           // CPUID has no VEX form,
           "c5 f8 01 f9",        // nor has RDTSCP, in a group,
           "c5 f8 71 d0 01",     // nor the MMX column of a group that has some.
           "c4 e0 78 10 c0",     // There is no map 0,
           "8f eb 78 10 c0",     // no XOP map 11,
           "8f e1 78 10 c0",     // and none below 8.
           "8f e8 78 00 c0 01",  // A gap in an XOP map.
       }) {
    EXPECT_EQ(decode(text), error::invalid_argument) << text;
    EXPECT_EQ(insn.attributes, 0) << text;
    // A refused opcode must stay refused: a later stage may not take the half-filled record for a
    // finished one.
    EXPECT_EQ(insn_length(insn), error::invalid_argument) << "again: " << text;
  }
}

// The helpers decode only as far as they need. The check for a repeat prefix stops before the
// opcode, and the one for RIP-relative addressing stops after ModRM, before the SIB byte.
TEST_F(decoder, stages_run_on_demand_and_once) {
  code = from_hex("f3 c7 05 01 00 00 00 02 00 00 00");
  insn_record_init(insn, code.data(), code.size(), true);
  EXPECT_TRUE(insn_is_rep_prefixed(insn));
  EXPECT_FALSE(insn.opcode.decoded);
  EXPECT_TRUE(insn_is_rip_relative(insn));
  EXPECT_FALSE(insn.sib.decoded);
  // The immediate comes first and pulls in every stage before it. The others then find their work
  // done, and the cursor would leave the end if one of them ran again.
  for (auto stage : {insn_imm_decode, insn_prefixes_decode, insn_opcode_decode, insn_modrm_decode,
                     insn_sib_decode, insn_displacement_decode, insn_length}) {
    EXPECT_EQ(stage(insn), 0);
    EXPECT_EQ(insn.cursor, insn.buffer_end);
  }
  EXPECT_EQ(insn.length, code.size());
}

TEST_F(decoder, other_absolute_addresses_are_not_rip_relative) {
  // In turn: 32-bit mode, where the same ModRM means a plain address; an absolute address through
  // a SIB byte; a base register with a displacement; and an instruction cut off before its ModRM
  // byte.
  for (auto [text, mode] : {std::pair{"8b 05 00 00 00 00", bits32},
                            {"8b 04 25 00 00 00 00", bits64},
                            {"8b 45 00", bits64},
                            {"8b", bits64}}) {
    // The result is not checked, because the last text fails to decode and must still give a plain
    // false.
    decode(text, mode);
    EXPECT_FALSE(insn_is_rip_relative(insn)) << text;
  }
}

TEST_F(decoder, the_window_has_0_to_15_bytes) {
  code = bytes(100, 0x66);
  // Bytes 0 to 14 are prefixes and this one is the opcode. Starting at byte 1 the instruction has
  // exactly 15 bytes; starting at byte 0 it would need 16, and the window ends at 15 although 100
  // bytes are offered.
  code[15] = 0x90;
  EXPECT_EQ(insn_decode_buffer(insn, &code[1], 99, bits64), 0);
  EXPECT_EQ(insn.length, 15);
  EXPECT_EQ(insn_decode_buffer(insn, &code[0], 100, bits64), error::no_data);
  for (int length : {0, -1, INT32_MIN}) {
    // The byte at 15 would decode alone, so the error comes from the length and not from the
    // content.
    EXPECT_EQ(insn_decode_buffer(insn, &code[15], length, bits64), error::no_data);
  }
}

TEST_F(decoder, a_far_pointer_has_no_64_bit_form) {
  // The payload 08 sets W, which asks for 64-bit operands. Ten bytes follow the opcode, so no_data
  // here does not mean that the input is too short.
  EXPECT_EQ(decode("d5 08 ea 00 00 00 00 00 00 00 00 00 00"), error::no_data);
}

// Each window is an allocation of its own, so ASan sees a read on either side of it.
TEST_F(decoder, random_bytes_decode_alike_in_every_window_that_holds_them) {
  // Escapes and prefixes, from which about half of the bytes are drawn. Evenly random bytes would
  // seldom reach the deeper maps.
  const bytes leading = from_hex("0f 0f 38 3a 66 67 f2 f3 f0 2e 48 62 c4 c5 d5 8f");
  // Seeded by default, so every run tries the same bytes and a failure can be repeated.
  std::mt19937 random;
  for (int round = 0; round < 100000; ++round) {
    bytes whole(insn_max_length);
    for (uint8_t& byte : whole) byte = random() % 2 ? random() : leading[random() % leading.size()];
    const insn_mode mode = round % 2 ? bits64 : bits32;
    const int result = insn_decode_buffer(insn, whole.data(), whole.size(), mode);
    // Saved now, because the loop below decodes into the same record.
    const int length = insn.length;

    for (int size = 0; size < insn_max_length; ++size) {
      const bytes window(whole.begin(), whole.begin() + size);
      const int cut = insn_decode_buffer(insn, window.data(), size, mode);
      ASSERT_LE(insn.cursor, window.data() + size) << to_hex(window);
      if (result != 0) {
        // Only some failure is required, as a shorter window may run out of bytes before it
        // reaches what made the whole one fail.
        ASSERT_NE(cut, 0) << to_hex(window);
      } else {
        // Too small a window must report no_data and no other error, and bytes beyond the
        // instruction must not change its length. With a length of 5, sizes 0 to 4 fail and 5 to
        // 14 all give 5.
        ASSERT_EQ(cut, size < length ? error::no_data : 0) << to_hex(window);
        ASSERT_EQ(insn.length, size < length ? 0 : length) << to_hex(window);
      }
    }
  }
}

}  // namespace
}  // namespace boot
