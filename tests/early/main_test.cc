#include "early/main.h"

#include <gmock/gmock.h>

#include "core/payload.h"
#include "sim/machine.h"
#include "sim/payload.h"

namespace boot {
namespace {

TEST(legacy_main, the_later_encryption_word_wins) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false},
      {"mem_encrypt=on", true},
      {"mem_encrypt=off mem_encrypt=on", true},
      {"mem_encrypt=on mem_encrypt=off", false},
  };
  for (const auto& [command_line, requested] : cases) {
    sim::machine pc;
    sim::carry();
    if (command_line) pc.set_command_line(command_line);
    EXPECT_EQ(stub_extract_main(&pc.record(), 32 * mib), 32 * mib + sim::tiny_kernel::entry_offset);
    EXPECT_EQ(pc.record().load_header.header_flags_ext, requested ? 0x80 : 0);
  }
}

TEST(legacy_main, refuses_a_destination_that_the_kernel_cannot_run_at) {
  const struct {
    uint64_t output, kernel_size;
    const char* message;
  } cases[] = {
      {33 * mib, 4 * mib, "Destination physical address inappropriately aligned"},
      {32 * mib, 1009 * mib, "Destination virtual address is beyond the kernel mapping area"},
  };
  for (const auto& [output, kernel_size, message] : cases) {
    sim::machine pc;
    sim::carry({}, kernel_size);
    pc.set_command_line("earlyprintk=serial nokaslr");
    EXPECT_EQ(pc.run([&] { stub_extract_main(&pc.record(), output); }), sim::outcome::halted);
    EXPECT_THAT(pc.console(), testing::HasSubstr(message));
  }
}

}  // namespace
}  // namespace boot
