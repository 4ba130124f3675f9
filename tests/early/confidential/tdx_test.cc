// A TDX guest's port I/O and its acceptance of pages.

#include "early/tdx/tdx.h"

#include "core/console.h"
#include "core/port_io.h"
#include "early/confidential/guest.h"
#include "sim/tdx_module.h"

namespace boot {
namespace {

// Drives port I/O and page acceptance against a simulated TDX module. The port tests call
// tdx_detect_and_setup first, because port_io() goes through the host only once the CPUID
// signature has been recognized. The module counts the calls, and a test can let the host fail
// them or the module refuse them, which have different results. The acceptance test needs no such
// setup and gives each case a machine of its own.
class tdx : public testing::Test {
 protected:
  sim::machine pc;
  // Declared after pc, which it refers to, so it is built later and destroyed earlier.
  sim::tdx_module module{pc};
};

TEST_F(tdx, ports_are_reached_through_the_host) {
  tdx_detect_and_setup();
  pc.on_port_read = [](uint16_t port) { return static_cast<uint8_t>(port + 1); };
  // The device answers with the low byte of port + 1, here 0x8041, so 0x41 shows that the whole
  // port number arrived.
  EXPECT_EQ(port_io().read_u8(0x8040), 0x41);
  port_io().write_u8(0xfe, 0x8043);
  port_io().write_u16(0xabcd, 0x3d4);
  EXPECT_EQ(pc.port_writes, (std::vector<sim::port_write>{{0x8043, 0xfe}, {0x3d4, 0xabcd}}));
  // One read and two writes; the 16-bit write is a single call.
  EXPECT_EQ(module.host_calls, 3);
}

TEST_F(tdx, another_signature_leaves_the_ports_alone) {
  pc.cpuid(0x21).ecx ^= bit(31);
  tdx_detect_and_setup();
  port_io().write_u8(1, 0x80);
  EXPECT_EQ(module.host_calls, 0);
}

TEST_F(tdx, a_port_that_the_host_refuses_is_like_one_without_a_device) {
  tdx_detect_and_setup();
  module.host_status = bit(63);
  EXPECT_EQ(port_io().read_u8(0x40), 0xff);
  EXPECT_EQ(pc.run([] { port_io().write_u8(1, 0x80); }), sim::outcome::returned);
}

TEST_F(tdx, a_call_that_the_module_refuses_is_fatal) {
  tdx_detect_and_setup();
  pc.open_console();
  // Only the first call fails, so the text is lost but the report of the failure gets out.
  module.calls_to_refuse = 1;
  EXPECT_EQ(pc.run([] { con_write_text("lost"); }), sim::outcome::halted);
  EXPECT_EQ(pc.console(), fatal_text("TDVMCALL failed. TDX module bug?"));
}

TEST_F(tdx, refusing_the_report_too_does_not_overflow_the_stack) {
  tdx_detect_and_setup();
  pc.open_console();
  // The count restarts after setup. The two calls expected below are the lost text's and the
  // report's first, after which the guest gives up.
  module.calls_to_refuse = 100, module.host_calls = 0;
  EXPECT_EQ(pc.run([] { con_write_text("lost"); }), sim::outcome::halted);
  EXPECT_EQ(module.host_calls, 2);
}

TEST(tdx_accept, takes_the_largest_pages_that_the_range_and_the_host_allow) {
  constexpr uint64_t small = page_size, large = 2 * mib;
  struct pages {
    uint64_t size, count;
  };
  // In the third case a small page leads up to a 2 MiB boundary and a large one to the 1 GiB
  // boundary, and the end mirrors this. An end at or below the start succeeds with nothing taken.
  // A failure keeps what was accepted before it: 3 * small + 1 takes two pages and fails on the
  // odd byte.
  const struct {
    uint64_t start, end, mapped_page_size;
    std::vector<pages> taken;
    bool succeeds = true;
  } cases[] = {
      {0, 3 * gib, gib, {{gib, 3}}},
      {gib + large, gib + 3 * large, gib, {{large, 2}}},
      {gib - large - small,
       2 * gib + large + small,
       gib,
       {{small, 1}, {large, 1}, {gib, 1}, {large, 1}, {small, 1}}},
      {gib, 2 * gib, large, {{large, 512}}},
      {large, 2 * large, small, {{small, 512}}},
      {large, large, gib, {}},
      {large, small, gib, {}},
      {small, 3 * small + 1, gib, {{small, 2}}, false},
      {small + 8, 3 * small, gib, {}, false},
      {4 * gib - small, 4 * gib + small, gib, {{small, 1}}, false},  // Beyond what is offered.
  };
  for (const auto& [start, end, mapped_page_size, taken, succeeds] : cases) {
    SCOPED_TRACE((sim::address_range{start, end}));
    sim::machine pc;
    sim::tdx_module module(pc);
    module.offer(0, 4 * gib, mapped_page_size);
    EXPECT_EQ(tdx_accept_range(start, end), succeeds);

    std::vector<sim::address_range> expected;
    uint64_t next = start;
    for (const auto& [size, count] : taken) {
      for (uint64_t i = 0; i < count; ++i, next += size) expected.push_back({next, next + size});
    }
    EXPECT_EQ(module.accepted, expected);
  }
}

}  // namespace
}  // namespace boot
