#include "early/main.h"

#include <gmock/gmock.h>

#include "core/payload.h"
#include "early/ident_map.h"
#include "sim/machine.h"
#include "sim/payload.h"

namespace boot {
namespace {

uint64_t extract(sim::machine& pc, uint64_t output) {
  pc.cr3 = pc.allocate(page_size);
  ident_map_setup(&pc.record());
  return stub_extract_main(&pc.record(), output);
}

TEST(legacy_main, maps_the_part_of_the_kernel_that_the_file_does_not_reach) {
  sim::machine pc;
  sim::carry({}, 20 * mib);
  extract(pc, 32 * mib);
  page_table& level3 = table_named_by(current_top_table()[0]);
  EXPECT_EQ(entry_for(table_named_by(level3[0]), 2, 50 * mib), 50 * mib | page::leaf_flags);
}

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
    EXPECT_EQ(extract(pc, 32 * mib), 32 * mib + sim::tiny_kernel::entry_offset);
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
    EXPECT_EQ(pc.run([&] { extract(pc, output); }), sim::outcome::halted);
    EXPECT_THAT(pc.console(), testing::HasSubstr(message));
  }
}

}  // namespace
}  // namespace boot
