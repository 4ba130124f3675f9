// Every opcode of every map, in both modes, against the lengths that Zydis finds. Zydis 4.0
// predates APX, so it has no opinion on REX2 or on the maps 4 and 7.

#include <Zydis/Zydis.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "bytes.h"
#include "early/decoder/insn.h"

namespace boot {
namespace {

using reference = ZydisDecodedInstruction;

bool is_legacy_0f(const reference& insn) {
  return insn.encoding == ZYDIS_INSTRUCTION_ENCODING_LEGACY &&
         insn.opcode_map == ZYDIS_OPCODE_MAP_0F;
}

std::span<const ZydisDecodedInstructionRaw::ZydisDecodedInstructionRawPrefixes_> prefixes_of(
    const reference& insn) {
  return {insn.raw.prefixes, insn.raw.prefix_count};
}

bool is_rex(uint8_t prefix) { return (prefix & 0xf0) == 0x40; }

// Where our rules knowingly differ from the reference's. Each example shows that they still do.
const struct {
  const char* reason;
  const char* example;
  bool (*covers)(const reference&);
} differences[] = {
    {"MOV with a control or debug register ignores the mod field; we read a memory operand",
     "0f 20 40",
     [](const reference& insn) {
       return is_legacy_0f(insn) && insn.opcode >= 0x20 && insn.opcode <= 0x23 &&
              insn.raw.modrm.mod != 3;
     }},
    {"EXTRQ and INSERTQ with immediates share their entry with shorter EVEX forms, and are refused",
     "66 0f 78 c0 01 02",
     [](const reference& insn) {
       return is_legacy_0f(insn) && insn.opcode == 0x78 && insn.raw.imm[0].size != 0;
     }},
    {"Only the last legacy prefix selects a column; a processor finds a mandatory one anywhere",
     "66 2e 0f 38 17 c0",
     [](const reference& insn) {
       bool mandatory_seen = false;
       for (const auto& prefix : prefixes_of(insn)) {
         if (prefix.type == ZYDIS_PREFIX_TYPE_MANDATORY) {
           mandatory_seen = true;
         } else if (mandatory_seen && !is_rex(prefix.value)) {
           return true;
         }
       }
       return false;
     }},
    {"The opcode follows REX at once; a processor ignores a REX that another prefix follows",
     "48 66 90",
     [](const reference& insn) {
       const auto prefixes = prefixes_of(insn);
       return !prefixes.empty() && std::any_of(prefixes.begin(), prefixes.end() - 1,
                                               [](auto& prefix) { return is_rex(prefix.value); });
     }},
    {"The record holds four distinct legacy prefixes, and a fifth is taken for the opcode",
     "26 2e 36 3e 64 90",
     [](const reference& insn) {
       std::set<uint8_t> distinct;
       for (const auto& prefix : prefixes_of(insn)) {
         if (!is_rex(prefix.value)) distinct.insert(prefix.value);
       }
       return distinct.size() > 4;
     }},
    {"The Knights Corner coprocessor's own VEX instructions are not in the x86 maps, and are "
     "refused",
     "c5 f8 43 c0",
     [](const reference& insn) {
       return insn.meta.isa_ext == ZYDIS_ISA_EXT_KNC || insn.meta.isa_ext == ZYDIS_ISA_EXT_KNCE ||
              insn.meta.isa_ext == ZYDIS_ISA_EXT_KNCV;
     }},
    {"UD2 and a hypervisor's signature are a prefix of the next instruction", "0f 0b 6b 76 6d 90",
     nullptr},
};

bool accepted(std::span<const uint8_t> code, insn_mode mode, reference& theirs) {
  const bool wide = mode == insn_mode::bits64;
  ZydisDecoder zydis;
  ZydisDecoderInit(&zydis, wide ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                   wide ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
  return ZYAN_SUCCESS(
      ZydisDecoderDecodeInstruction(&zydis, nullptr, code.data(), code.size(), &theirs));
}

// Or the error number.
int our_length(std::span<const uint8_t> code, insn_mode mode) {
  insn_record insn;
  const int result = insn_decode_buffer(insn, code.data(), code.size(), mode);
  return result != 0 ? result : insn.length;
}

bool is_known_difference(const reference& theirs) {
  return std::ranges::any_of(differences, [&](const auto& difference) {
    return difference.covers && difference.covers(theirs);
  });
}

class sweep : public testing::TestWithParam<insn_mode> {
 protected:
  void SetUp() override { insn_tables_init(); }

  // Tries every opcode behind the lead with every reg field in each of the forms, which are a ModRM
  // and a SIB byte. Returns how many instructions were compared.
  int compare_opcodes(const bytes& lead, const std::vector<bytes>& forms) {
    // 0x90 is also a 3DNow! opcode, which comes behind the operand.
    std::array<uint8_t, insn_max_length> code;
    code.fill(0x90);
    uint8_t* const rest = std::ranges::copy(lead, code.begin()).out;
    int compared = 0;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
      bool reported = false;
      for (const bytes& form : forms) {
        for (unsigned reg = 0; reg < 8 && !reported; ++reg) {
          rest[0] = opcode;
          rest[1] = form[0] | reg << 3;
          rest[2] = form[1];
          reference theirs;
          if (!accepted(code, GetParam(), theirs)) continue;
          ++compared;
          const int ours = our_length(code, GetParam());
          if (ours == theirs.length || is_known_difference(theirs)) continue;
          ADD_FAILURE() << to_hex({code.data(), theirs.length}) << "("
                        << ZydisMnemonicGetString(theirs.mnemonic) << ") gives " << ours;
          reported = true;
        }
      }
    }
    return compared;
  }

  // A register, and memory with a SIB byte and a short displacement. The index differs from every
  // destination but one, as a gather needs.
  const std::vector<bytes> vector_forms = {{0xc0, 0x90}, {0xc1, 0x90}, {0x44, 0x38}};
};

TEST_P(sweep, legacy_maps) {
  // Every register form, and each kind of displacement for 16-bit and for wider addresses.
  std::vector<bytes> forms = {{0x00, 0x90}, {0x04, 0x20}, {0x04, 0x25}, {0x05, 0x90}, {0x06, 0x90},
                              {0x40, 0x90}, {0x44, 0x25}, {0x80, 0x90}, {0x84, 0x25}};
  for (uint8_t modrm = 0xc0; modrm < 0xc8; ++modrm) forms.push_back({modrm, 0x90});
  std::vector<std::string> prefixes = {"",      "66",    "f3",    "f2",    "67",   "f0",
                                       "66 f3", "66 f2", "f3 66", "67 66", "66 2e"};
  if (GetParam() == insn_mode::bits64) {
    prefixes.insert(prefixes.end(), {"41", "48", "66 48", "f3 48", "f2 48"});
  }

  for (const char* escape : {"", " 0f", " 0f 38", " 0f 3a"}) {
    int compared = 0;
    for (const auto& prefix : prefixes) {
      compared += compare_opcodes(from_hex(prefix + escape), forms);
    }
    EXPECT_GT(compared, 0) << escape;
  }
}

// In the prefixes below, the inverted register fields are all ones.

TEST_P(sweep, two_byte_vex) {
  for (uint8_t length_and_pp = 0; length_and_pp < 8; ++length_and_pp) {
    const uint8_t last = 0xf8 | length_and_pp;
    EXPECT_GT(compare_opcodes({0xc5, last}, vector_forms), 0);
    EXPECT_GT(compare_opcodes({0x67, 0xc5, last}, vector_forms), 0);
  }
}

TEST_P(sweep, three_byte_vex_and_xop) {
  for (uint8_t map = 1; map <= 10; ++map) {
    const uint8_t first = map < 8 ? 0xc4 : 0x8f;
    int compared = 0;
    // A gather and a tile instruction also need another register in the vvvv field.
    for (uint8_t w_and_vvvv : {0x78, 0xf8, 0x68, 0xe8}) {
      for (uint8_t length_and_pp = 0; length_and_pp < 8; ++length_and_pp) {
        compared += compare_opcodes(
            {first, uint8_t(0xe0 | map), uint8_t(w_and_vvvv | length_and_pp)}, vector_forms);
      }
    }
    EXPECT_TRUE(compared > 0 || (map >= 4 && map <= 7)) << +map;
  }
}

TEST_P(sweep, evex) {
  for (uint8_t map = 1; map <= 7; ++map) {
    int compared = 0;
    for (uint8_t w : {0x00, 0x80}) {
      for (uint8_t pp = 0; pp < 4; ++pp) {
        // 128 and 512 bits unmasked, and 512 bits with the mask that gathers and scatters need.
        for (uint8_t last : {0x08, 0x48, 0x49}) {
          compared += compare_opcodes({0x62, uint8_t(0xf0 | map), uint8_t(w | 0x7c | pp), last},
                                      vector_forms);
        }
      }
    }
    EXPECT_TRUE(compared > 0 || map == 4 || map == 7) << +map;
  }
}

TEST(known_differences, exist) {
  insn_tables_init();
  for (const auto& [reason, example, covers] : differences) {
    const bytes code = from_hex(example);
    reference theirs;
    ASSERT_TRUE(accepted(code, insn_mode::bits64, theirs)) << reason;
    EXPECT_NE(our_length(code, insn_mode::bits64), theirs.length) << reason;
    EXPECT_TRUE(!covers || covers(theirs)) << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(decoder, sweep, testing::Values(insn_mode::bits64, insn_mode::bits32),
                         [](const auto& info) {
                           return info.param == insn_mode::bits64 ? "bits64" : "bits32";
                         });

}  // namespace
}  // namespace boot
