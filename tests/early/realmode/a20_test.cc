#include "early/realmode/a20.h"

#include <gmock/gmock.h>

#include "early/realmode/pc.h"

namespace boot::realmode {
namespace {

TEST(a20, goes_no_further_than_the_first_way_that_works) {
  using writes = std::vector<sim::port_write>;
  const writes controller{{0x64, 0xd1}, {0x60, 0xdf}, {0x64, 0xff}};
  const writes fast{{0x92, 0x42}};  // Without the reset bit that the port reads back.
  const writes both{{0x64, 0xd1}, {0x60, 0xdf}, {0x64, 0xff}, {0x92, 0x42}};
  const struct {
    const char* name;
    sim::a20_gate gate;
    writes expected;
  } cases[] = {
      {"already open", {.open = true}, {}},
      {"BIOS", {.open = false, .by_bios = true}, {}},
      {"late BIOS", {.open = false, .by_bios = true, .lag = 50}, {}},
      {"slow controller", {.open = false, .by_controller = true, .lag = 100000}, controller},
      {"keys in the way", {.open = false, .by_controller = true, .unread_bytes = 9}, controller},
      {"deaf controller", {.open = false, .by_fast_gate = true}, both},
      {"no controller", {.open = false, .by_fast_gate = true, .controller_status = 0xff}, fast},
      {"stuck controller", {.open = false, .by_fast_gate = true, .controller_status = 0x02}, fast},
      {"second attempt",
       {.open = false, .by_fast_gate = true, .lag = 0x200010, .controller_status = 0xff},
       fast},
  };
  for (const auto& [name, gate, expected] : cases) {
    SCOPED_TRACE(name);
    sim::pc pc;
    pc.a20 = gate;
    pc.start();
    EXPECT_EQ(realmode_a20_enable(), 0);
    EXPECT_TRUE(pc.a20.open);
    EXPECT_EQ(pc.port_writes, expected);
    EXPECT_EQ(cpu::far_read<uint32_t>({0x200, 0}), 0xa5a5a5a5);
  }
}

TEST(a20, a_gate_that_never_opens_ends_the_boot) {
  sim::pc pc;
  pc.a20 = {.open = false, .controller_status = 0xff};
  EXPECT_EQ(pc.boot(), sim::outcome::halted);
  EXPECT_THAT(pc.output(), testing::EndsWith("A20 gate not responding, unable to boot...\n"));
  EXPECT_EQ(std::ranges::count(pc.port_writes, sim::port_write{0x92, 0x42}), 255);
}

}  // namespace
}  // namespace boot::realmode
