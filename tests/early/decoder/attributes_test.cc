// The attribute words that the opcode maps expand to.

#include "early/decoder/attributes.h"

#include <gtest/gtest.h>

namespace boot {
namespace {

// Compares attribute words bit for bit, for plain opcodes, for those behind an escape or in a
// ModRM group, and for lookups that have no table. The tables are filled by insn_tables_init,
// which therefore runs before each test. Lookups chain: the word found for one byte is passed to
// insn_attr_escape or insn_attr_group to interpret the next.
class attributes : public testing::Test {
  void SetUp() override { insn_tables_init(); }
};

TEST_F(attributes, of_one_byte_opcodes) {
  const std::pair<uint8_t, uint32_t> cases[] = {
      {0x00, 0x00008000}, {0x05, 0x00006000}, {0x06, 0x04000000}, {0x0f, 0x00000020},
      {0x48, 0x0000000c}, {0x62, 0x0000800f}, {0x66, 0x00000001}, {0x67, 0x0000000b},
      {0x80, 0x00009080}, {0x8f, 0x00018111}, {0xa0, 0x00840000}, {0xb8, 0x00007000},
      {0xc4, 0x0000800e}, {0xc5, 0x0000800d}, {0xc8, 0x00022000}, {0xd5, 0x00001010},
      {0xe4, 0x00801000}, {0xe8, 0x00816000}, {0xea, 0x04805000}, {0xf7, 0x00008380},
      {0xff, 0x00008480},
  };
  for (const auto& [opcode, word] : cases) EXPECT_EQ(insn_attr_primary(opcode), word) << +opcode;
}

TEST_F(attributes, behind_an_escape_follow_the_last_prefix) {
  // These are the words of the escape bytes themselves: 0x0f has 0x20 in the test above, and 0x0f
  // 0x38 has 0x40 below.
  constexpr uint32_t map_0f = 0x20, map_0f38 = 0x40;
  const struct {
    uint8_t prefix;
    uint32_t escape;
    uint8_t opcode;
    uint32_t word;
  } cases[] = {
      {0x00, map_0f, 0x01, 0x00008580},   {0x00, map_0f, 0x31, 0x00800000},
      {0x66, map_0f, 0x38, 0x00000040},   {0x00, map_0f, 0x3a, 0x00000060},
      {0x00, map_0f, 0xa2, 0x00000000},   {0x2e, map_0f, 0x10, 0x00188000},
      {0x66, map_0f, 0x10, 0x00108000},   {0xf3, map_0f, 0x10, 0x00108000},
      {0xf2, map_0f, 0x10, 0x00108000},   {0x00, map_0f38, 0x18, 0x00080000},
      {0x66, map_0f38, 0x18, 0x00308000}, {0xf2, map_0f38, 0x18, 0x00000000},
  };
  for (const auto& [prefix, escape, opcode, word] : cases) {
    EXPECT_EQ(insn_attr_escape(opcode, insn_attr_prefix_id(prefix), escape), word) << +opcode;
  }
}

TEST_F(attributes, of_a_group_add_to_the_opcode) {
  // Indexed by the reg field, which sits in bits 3 to 5 of ModRM, hence the shift below.
  const uint32_t opcode_ff[] = {0x8000, 0x8000, 0x18000, 0x8000, 0x18000, 0x8000, 0x18000, 0x8000};
  for (unsigned reg = 0; reg < 8; ++reg) {
    EXPECT_EQ(insn_attr_group(reg << 3, 0, insn_attr_primary(0xff)), opcode_ff[reg]) << reg;
    // 0x8580 is the word of 0f 01. Its reg value 5 adds 0x80000, but only without a prefix, as the
    // next check shows.
    EXPECT_EQ(insn_attr_group(reg << 3, 0, 0x8580), reg == 5 ? 0x88000 : 0x8000) << reg;
    EXPECT_EQ(insn_attr_group(reg << 3, 1, 0x8580), 0x8000) << reg;
    // The group's own number, 0x80 in the word 0x9080, is dropped, while 0x1000 is inherited from
    // the opcode.
    EXPECT_EQ(insn_attr_group(reg << 3, 0, insn_attr_primary(0x80)), 0x9000) << reg;
  }
}

TEST_F(attributes, are_zero_without_a_table) {
  EXPECT_EQ(insn_attr_escape(0x10, 0, 0), 0);
  // 31 is the most that the five-bit map field can hold, and 32 lies just beyond it.
  for (unsigned map : {0, 8, 31, 32}) EXPECT_EQ(insn_attr_avx(0x10, map, 0), 0) << map;
  EXPECT_EQ(insn_attr_avx(0xf8, 7, 1), 0);
  EXPECT_EQ(insn_attr_avx(0x71, 1, 4), 0);
  // XOP has the maps 8 to 10, so 7 and 11 are the nearest on either side.
  for (unsigned map : {0, 7, 11, 31, 32}) EXPECT_EQ(insn_attr_xop(0x10, map), 0) << map;
}

}  // namespace
}  // namespace boot
