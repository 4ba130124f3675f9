// CPUID in an SNP guest, as each of the two #VC handlers answers it from the table.

#include "early/confidential/guest.h"

namespace boot {
namespace {

constexpr uint32_t ones = UINT32_MAX, xsavec = bit(1), xsaves = bit(3);

struct cpuid_case {
  const char* name;
  std::vector<cpuid_entry> table;
  uint32_t leaf, subleaf;
  std::optional<cpu::cpuid_result> expected;  // None: the guest is ended.
  // XCR0 is 1 unless a case says otherwise, because x87 state, its bit 0, cannot be turned off.
  uint64_t cr4 = 0, xcr0 = 1, xss = 0;
};

// The extended state has components 2, 5 and 11. Their entries give a size and an offset.
std::vector<cpuid_entry> extended_state(uint32_t subleaf1_eax) {
  // Sub-leaf 0 is answered from the entry for XCR0 3 and XSS 0, whatever the guest's XCR0 is, so
  // the nines and eights must not show, nor the second entry for component 2. EBX is computed.
  // With XCR0 0x27 the standard form ends where component 5 does: 1088 + 64 = 1152. The compacted
  // form packs the sizes: 576 + 256 + 64 = 896, plus 16 for component 11 if XSAVES is offered and
  // XSS has bit 11. XCR0 0xf asks for component 3, which has no entry, and the guest ends.
  return {{0xd, 0, {9, 9, 9, 9}, 7},       {0xd, 0, {8, 8, 8, 8}, 3, 1},
          {0xd, 0, {1, 2, 3, 4}, 3},       {0xd, 1, {subleaf1_eax, 2, 3, 4}},
          {0xd, 5, {64, 1088, 0, 0}, 0},   {0xd, 2, {256, 576, 0, 0}, 0},
          {0xd, 2, {9999, 9999, 0, 0}, 0}, {0xd, 11, {16, 0, 1, 0}, 0}};
}

cpu::cpuid_result answer(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  return {eax, ebx, ecx, edx};
}

// The hypervisor answers all ones. The table's highest leaves are 7 and 0x8000001f at first.
const cpuid_case cases[] = {
    // clang-format off
    {"the first entry counts", {{2, 0, {1, 2, 3, 4}}, {2, 0, {5, 6, 7, 8}}}, 2, 0,
     answer(1, 2, 3, 4)},
    {"most leaves have no sub-leaves", {{2, 1, {1, 2, 3, 4}}}, 2, 5, answer(1, 2, 3, 4)},
    {"some have", {{4, 0, {1, 2, 3, 4}}, {4, 1, {5, 6, 7, 8}}}, 4, 1, answer(5, 6, 7, 8)},
    {"an absent leaf is zero", {}, 0x80000008, 0, answer(0, 0, 0, 0)},
    {"nothing is added beyond the highest leaf", {}, 0xb, 0, answer(0, 0, 0, 0)},
    {"the last highest leaf counts", {{0, 0, {0xb, 0, 0, 0}}}, 0xb, 0, answer(0, 0, 0, ones)},
    {"the APIC is the hypervisor's", {}, 1, 0, answer(0, 0xff000000, bit(30), 0x211)},
    {"OSXSAVE follows CR4", {}, 1, 0,
     answer(0, 0xff000000, bit(30) | bit(27), 0x211), cr4::os_xsave},
    {"OSPKE is cleared", {{7, 0, {1, 2, 0xff, 4}}}, 7, 0, answer(1, 2, 0xef, 4)},
    {"OSPKE is set", {{7, 0, {1, 2, 3, 4}}}, 7, 1, answer(0, 0, 0x10, 0), cr4::protection_keys},
    {"the x2APIC ID is sub-leaf 0's", {{0xb, 1, {1, 2, 3, 4}}}, 0xb, 1, answer(1, 2, 3, ones)},
    {"core and node", {{0x8000001e, 0, {1, 0x200, 0x300, 4}}}, 0x8000001e, 0,
     answer(ones, 0x2ff, 0x3ff, 4)},
    {"XCR0 counts only with OSXSAVE", extended_state(0), 0xd, 0, answer(1, 576, 3, 4), 0, 7},
    {"one component", extended_state(0), 0xd, 0, answer(1, 832, 3, 4), cr4::os_xsave, 7},
    {"the standard form", extended_state(0), 0xd, 0, answer(1, 1152, 3, 4), cr4::os_xsave, 0x27},
    {"the compacted form", extended_state(xsavec), 0xd, 1,
     answer(xsavec, 896, 3, 4), cr4::os_xsave, 0x27, bit(11)},
    {"with supervisor state", extended_state(xsaves), 0xd, 1,
     answer(xsaves, 912, 3, 4), cr4::os_xsave, 0x27, bit(11)},
    {"a component's own sub-leaf", extended_state(0), 0xd, 5, answer(64, 1088, 0, 0)},
    {"no compacted form", extended_state(0), 0xd, 1, {}},
    {"a component without an entry", extended_state(0), 0xd, 0, {}, cr4::os_xsave, 0xf},
    // clang-format on
};

// Runs each case under the early handler and again once the full one has taken over, as both have
// to give the same answer.
TEST(cpuid_table, holds_over_the_hypervisor_except_for_the_processors_identity) {
  for (const bool after_move : {false, true}) {
    for (const cpuid_case& each : cases) {
      SCOPED_TRACE(testing::Message() << each.name << (after_move ? ", after the move" : ""));
      sev_guest guest(sim::sev_mode::snp);
      guest.give_blob();
      // Entries have to be in the table before start_early, where the guest takes its copy.
      for (const cpuid_entry& entry : each.table) guest.add_cpuid_entry(entry);
      guest.start_early();
      if (after_move) guest.start_full();
      // Set only after the start, so that setup and the table's first entries see the machine's
      // own leaves. Ones in a result then come from the hypervisor.
      guest.pc.cpuid(each.leaf) = {ones, ones, ones, ones};
      guest.pc.cr4 = each.cr4, guest.pc.xcr0 = each.xcr0, guest.pc.msrs[0xda0] = each.xss;

      // Stays empty if the guest halts inside cpuid_leaf, which is what a case without an expected
      // answer compares with.
      std::optional<cpu::cpuid_result> result;
      guest.pc.run([&] { result = cpu::cpuid_leaf(each.leaf, each.subleaf); });
      EXPECT_EQ(result, each.expected);
      EXPECT_EQ(guest.host.ended == (sim::termination{0, 0}), !each.expected);
    }
  }
}

TEST(cpuid_table, is_a_copy_of_up_to_64_entries) {
  sev_guest guest(sim::sev_mode::snp);
  guest.give_blob();
  const uint64_t table = guest.blob->cpuid_table_address;
  // The count is read once, when it is 4 after give_blob, so sub-leaves 4 to 63 add 60 entries and
  // fill the table to 64.
  for (uint32_t i = load<uint32_t>(table); i < 64; ++i) guest.add_cpuid_entry({4, i, {i, 0, 0, 0}});
  guest.start_early();
  std::fill_n(at<uint8_t>(table), page_size, 0xff);
  // The original is overwritten by now, and sub-leaf 63 is in the last entry, so a copy that
  // stopped short would answer zero.
  EXPECT_EQ(cpu::cpuid_leaf(4, 63).eax, 63);
}

}  // namespace
}  // namespace boot
