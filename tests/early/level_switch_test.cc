#include "early/level_switch.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <span>

#include "early/ident_map.h"
#include "early/image_layout.h"
#include "early/level_switch_template.h"
#include "sim/machine.h"

namespace boot {
namespace {

constexpr uint64_t base_memory_word = 0x413, ebda_segment_word = 0x40e;

TEST(level_switch, borrows_conventional_memory_that_the_bios_does_not_use_and_gives_it_back) {
  using enum ram_type;
  const struct {
    uint16_t base_kib, ebda_segment;
    std::vector<ram_map_entry> ram;
    uint64_t trampoline;
    bool from_firmware = false;
  } cases[] = {
      {0, 0, {}, 0x9d000},
      {640, 0, {}, 0x9d000},
      {513, 0x9fc0, {}, 0x7e000},
      {636, 0x8000, {}, 0x7e000},
      {636, 0x2000, {}, 0x9d000},
      {512, 0x7000, {}, 0x9d000, true},
      {636, 0, {{0, 1 * gib, usable}}, 0x9d000},
      {636,
       0,
       {{0, 0x50800, usable}, {0x60000, 0x8000, reserved}, {0x9e000, mib, usable}},
       0x4e000},
      {636, 0, {{0, 0x1000, usable}, {1 * mib, gib, usable}}, 0x9d000},
  };
  for (const auto& [base_kib, ebda_segment, ram, trampoline, from_firmware] : cases) {
    sim::machine pc;
    pc.set_command_line("");
    pc.cpuid(cpuid::structured_features).ecx = bit(16);
    pc.bios_data = {{base_memory_word, base_kib}, {ebda_segment_word, ebda_segment}};
    std::ranges::copy(ram, pc.record().ram_map);
    pc.record().ram_map_count = ram.size();
    if (from_firmware) pc.record().firmware_info.loader_signature = loader_signature::firmware32;

    const std::span borrowed(at<uint8_t>(trampoline), 2 * page_size);
    std::ranges::fill(borrowed, 0x5a);
    const uint64_t old_top = pc.cr3 = pc.allocate(page_size);
    uint64_t table_given = 0;
    pc.on_call_code = [&](uint64_t code, uint64_t table) {
      EXPECT_EQ(level_switch_template.fixup_offset, 0x60);
      EXPECT_EQ(load<uint32_t>(code + 0x60), code + 0x1d);
      table_given = table;
    };

    paging_level_switch(&pc.record(), 0);
    EXPECT_EQ(table_given, trampoline);
    EXPECT_EQ(pc.cr3, address_of(&level_switch_page));
    EXPECT_EQ(level_switch_page[0], old_top | 0x67);
    EXPECT_THAT(borrowed, testing::Each(0x5a));
  }
}

TEST(level_switch, a_record_without_a_command_line_counts_as_no5lvl) {
  sim::machine pc;
  pc.cpuid(cpuid::structured_features).ecx = bit(16);
  paging_level_switch(&pc.record(), 0);
  EXPECT_EQ(paging_levels(), 4);
}

// A loader's tables need not map themselves. These are not even readable.
TEST(level_switch, drops_a_level_on_tables_of_its_own_that_the_identity_map_then_extends) {
  for (const char* command_line : {"no5lvl", static_cast<const char*>(nullptr)}) {
    sim::machine pc;
    if (command_line) pc.set_command_line(command_line);
    pc.cpuid(cpuid::structured_features).ecx = bit(16);
    pc.cr4 = cr4::five_level_paging;
    pc.cr3 = 0x1000;
    pc.record().ram_map[0] = {0, 0x9f000, ram_type::usable};
    pc.record().ram_map_count = 1;
    memset(head_page_tables, 0xff, sizeof(head_page_tables));
    uint64_t table_given = 0;
    pc.on_call_code = [&](uint64_t, uint64_t table) {
      EXPECT_EQ(*at<page_table>(table), head_page_tables[0]);
      table_given = table;
    };

    paging_level_switch(&pc.record(), 0);
    EXPECT_EQ(pc.cr3, address_of(head_page_tables));
    ident_map_setup(&pc.record());
    EXPECT_EQ(pc.cr3, address_of(head_page_tables));
    for (const uint64_t address : {uint64_t{0}, address_of(image_start), address_of(image_end) - 1,
                                   address_of(&pc.record()), table_given}) {
      const page_table& level3 = table_named_by(head_page_tables[0][address >> 39 & 511]);
      const page_table& level2 = table_named_by(level3[address >> 30 & 511]);
      EXPECT_EQ(level2[address >> 21 & 511] & ~0xfffULL, align_down(address, 2 * mib))
          << std::hex << address;
    }
  }
}

}  // namespace
}  // namespace boot
