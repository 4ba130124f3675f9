#include "early/ident_map.h"

#include <gmock/gmock.h>

#include <span>

#include "core/boot_data.h"
#include "early/exceptions.h"
#include "early/ident_tables.h"
#include "early/image_layout.h"
#include "early/sev/ghcb.h"
#include "sim/machine.h"

namespace boot {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr uint64_t leaf = 0x1e3, table = 0x63, upper_table = table | bit(58);
constexpr uint64_t address_bits = 0x000ffffffffff000;

// The entries on the way to the address, from the top down.
std::vector<uint64_t> walk(uint64_t top, uint64_t address) {
  std::vector<uint64_t> entries;
  for (int shift = 3 + 9 * paging_levels(); shift >= 12; shift -= 9) {
    top = at<uint64_t>(top & address_bits)[(address >> shift) % 512];
    entries.push_back(top);
    if (!(top & page::present) || (top & page::large)) break;
  }
  return entries;
}

std::vector<uint64_t> flags_of(std::vector<uint64_t> entries) {
  for (uint64_t& entry : entries) entry &= ~address_bits;
  return entries;
}

bool is_mapped(uint64_t address) {
  return walk(sim::machine::current().cr3, address).back() == (align_down(address, 2 * mib) | leaf);
}

class builder : public testing::Test, public sim::machine {
 protected:
  static page_table* take(void* context) {
    auto& self = *static_cast<builder*>(context);
    return self.pages_left-- > 0 ? &self.make<page_table>() : nullptr;
  }
  static void release(page_table* page, void* context) {
    static_cast<builder*>(context)->released.push_back(address_of(page));
  }

  int map(uint64_t start, uint64_t end) {
    return kernel_ident_mapping_init(params, top, start, end);
  }
  std::vector<uint64_t> way_to(uint64_t address) { return walk(address_of(&top), address); }

  int pages_left = 100;
  std::vector<uint64_t> released;
  page_table& top = make<page_table>();
  ident_map_params params{take, release, this, leaf, 0, false, 0};
};

TEST_F(builder, maps_whole_large_pages_across_every_boundary_of_5_levels) {
  paging_use_five_levels();
  EXPECT_EQ(map(bit(48), bit(48)), 0);
  EXPECT_EQ(pages_left, 100);

  EXPECT_EQ(map(bit(48) - 1, bit(48) + 1), 0);
  EXPECT_THAT(flags_of(way_to(bit(48))), ElementsAre(upper_table, upper_table, table, leaf));
  EXPECT_EQ(way_to(bit(48) - 1).back(), (bit(48) - 2 * mib) | leaf);
  EXPECT_EQ(way_to(bit(48) + 2 * mib).back(), 0);

  const auto way = way_to(bit(48));
  ident_tables_release(params, top);
  ASSERT_EQ(released.size(), 7);
  EXPECT_THAT(std::span(released).last(4), ElementsAre(way[2] & address_bits, way[1] & address_bits,
                                                       way[0] & address_bits, address_of(&top)));
}

TEST_F(builder, uses_gigabyte_pages_and_an_offset_when_told_to_and_keeps_what_is_mapped) {
  params.allow_1g = true;
  params.offset = 512 * gib;
  EXPECT_EQ(map(1 * gib, 2 * gib + 1), 0);
  params.leaf_flags = page::present | page::large;
  EXPECT_EQ(map(1 * gib + 2 * mib, 2 * gib + 1), 0);
  EXPECT_THAT(way_to(513 * gib), ElementsAre(testing::_, 1 * gib | leaf));
  EXPECT_THAT(way_to(514 * gib), ElementsAre(testing::_, testing::_, 2 * gib | leaf));
}

TEST_F(builder, reports_a_lack_of_pages) {
  pages_left = 1;
  EXPECT_EQ(map(0, 1), -12);
}

TEST(ident_map, starts_anew_from_a_loaders_tables_with_just_what_the_kernel_is_handed) {
  sim::machine pc;
  memset(head_page_tables, 0xff, sizeof(head_page_tables));
  pc.cr3 = 0x1000;  // Not even readable.
  paging_use_five_levels();
  pc.record().load_header.command_line_address = 10 * mib - 2000;
  boot_data_append(pc.record(), *at<boot_data_node>(0x3ff000), boot_data_type::pci_rom, 0x2000);
  ident_map_setup(&pc.record());

  for (const uint64_t address :
       {address_of(image_start), address_of(&pc.record()), 8 * mib, 10 * mib, 2 * mib, 4 * mib}) {
    EXPECT_TRUE(is_mapped(address)) << std::hex << address;
  }
  for (const uint64_t address : {0 * mib, 6 * mib, 12 * mib}) EXPECT_FALSE(is_mapped(address));
}

TEST(ident_map, extends_the_32bit_entrys_tables_also_under_an_added_level) {
  for (const bool level_added : {false, true}) {
    sim::machine pc;
    if (level_added) paging_use_five_levels();
    level_switch_page[0] = address_of(head_page_tables) | table;
    head_page_tables[5][0] = 0x1234;
    const uint64_t top = address_of(level_added ? &level_switch_page : head_page_tables);
    pc.cr3 = top;
    ident_map_setup(&pc.record());
    EXPECT_EQ(pc.cr3, top);
    EXPECT_EQ(head_page_tables[5][0], 0x1234);
    EXPECT_TRUE(is_mapped(address_of(image_start)));
  }
}

class page_fault : public testing::Test, public sim::machine {
 protected:
  page_fault() {
    open_console();
    cr3 = allocate(page_size);
    ident_map_setup(&record());
  }

  sim::outcome fault_at(uint64_t address, uint64_t error_code = 2) {
    exc_frame frame{};
    frame.rip = address_of(image_start) + 0xabc;
    cr2 = address;
    return run([&] { pf_handler(frame, error_code); });
  }
};

TEST_F(page_fault, maps_on_demand_until_the_pool_is_used_up) {
  uint64_t gigabyte = 4;
  for (; fault_at(gigabyte * gib + 5) == sim::outcome::returned; ++gigabyte) {
    EXPECT_TRUE(is_mapped(gigabyte * gib));
  }
  EXPECT_EQ(gigabyte, 4 + 28);
  EXPECT_THAT(console(), HasSubstr("Error: kernel_ident_mapping_init() failed\n"));
}

TEST_F(page_fault, reports_any_fault_but_a_missing_page) {
  for (const uint64_t error_code : {4, 8, 3}) {
    EXPECT_EQ(fault_at(0x12345678, error_code), sim::outcome::halted);
  }
  EXPECT_THAT(console(), testing::EndsWith("Unexpected page-fault:\n"
                                           "Error Code: 0000000000000003\n"
                                           "CR2: 0x0000000012200000\n"
                                           "RIP relative to _head: 0x0000000000000abc\n"
                                           "\n\nStopping.\n\n\n -- System halted"));
}

TEST_F(page_fault, never_maps_the_ghcb_page) {
  EXPECT_EQ(fault_at(ghcb_page_address() + 8), sim::outcome::halted);
  EXPECT_THAT(console(), testing::StartsWith("Page-fault on GHCB page:\n"));
}

}  // namespace
}  // namespace boot
