/*
 * Checks what realmode_detect_memory() records from the int 15h functions 0xe820, 0xe801 and 0x88.
 * The on_system hook sees each answer after the simulated BIOS has filled it in, so a test can
 * spoil one reply or supply the older ones itself.
 */
#include "early/realmode/memory_sizes.h"

#include <gmock/gmock.h>

#include "early/realmode/pc.h"

namespace boot::realmode {
namespace {

TEST(memory_sizes, the_map_is_copied_as_far_as_it_can_be_trusted) {
  const struct {
    const char* name;
    // The record has room for 128 entries. A carry on the fourth answer keeps the three before it,
    // while a lost signature discards them too.
    size_t offered, stored;
    void (*fourth_answer)(bios_regs&) = [](bios_regs&) {};
  } cases[] = {
      {"no service", 0, 0},
      {"whole", 5, 5},
      {"too long", 130, 128},
      {"ended by the carry", 5, 3, [](bios_regs& regs) { regs.eflags |= carry_flag; }},
      {"signature lost", 5, 0, [](bios_regs& regs) { regs.eax = 0; }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    sim::pc pc;
    for (uint64_t i = 0; i < test.offered; ++i) pc.ram_map.push_back({~i << 32, i, ram_type(i)});
    pc.on_system = [&, calls = 0](uint16_t function, bios_regs& answer) mutable {
      if (function == 0xe820 && ++calls == 4) test.fourth_answer(answer);
    };
    realmode_detect_memory();
    ASSERT_EQ(realmode_record.ram_map_count, test.stored);
    for (size_t i = 0; i < test.stored; ++i) {
      EXPECT_EQ(memcmp(&realmode_record.ram_map[i], &pc.ram_map[i], sizeof(ram_map_entry)), 0);
    }
    EXPECT_THAT(realmode_record.unused_cd0, testing::Each(0));
  }
}

TEST(memory_sizes, the_older_queries) {
  const struct {
    // Nonzero cx and dx are taken over ax and bx. A first part of 0x3c00 KiB reaches 16 MiB, so
    // the 64 KiB blocks are added: 0x3c00 + 0x100 * 64 = 0x7c00. A smaller one leaves a hole and
    // stands alone; a larger one is rejected, as is an answer with the carry set.
    bios_arguments answer;
    uint32_t kib;
    bool carry = false;
  } cases[] = {
      {{0x3c00, 0x100, 0, 0}, 0x7c00},  {{1, 2, 0x3c00, 0xffff}, 0x3c00 + 0xffff * 64},
      {{0x3800, 0x100, 0, 0}, 0x3800},  {{0x3c01, 0x100, 0, 0}, 0},
      {{0x3c00, 0x100, 0, 0}, 0, true},
  };
  for (const auto& test : cases) {
    sim::pc pc;
    pc.on_system = [&](uint16_t function, bios_regs& regs) {
      if (function == 0x8800) regs.ax = 0xfc00;  // With the carry left set.
      if (function != 0xe801) return;
      regs.ax = test.answer.ax, regs.bx = test.answer.bx;
      regs.cx = test.answer.cx, regs.dx = test.answer.dx;
      regs.eflags = test.carry;
    };
    realmode_detect_memory();
    EXPECT_EQ(+realmode_record.high_memory_kib, test.kib);
    EXPECT_EQ(+realmode_record.screen_record.ext_memory_kib, 0xfc00);
  }
}

}  // namespace
}  // namespace boot::realmode
