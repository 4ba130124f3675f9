// Acceptance on each platform, and the legacy road's use of the unaccepted-memory table.

#include "early/acceptance.h"

#include "early/bitmap.h"
#include "early/confidential/guest.h"
#include "early/main.h"
#include "early/unaccepted_table.h"
#include "sim/payload.h"
#include "sim/tdx_module.h"

namespace boot {
namespace {

using state = sim::sev_platform::page;
using units = std::vector<uint64_t>;

constexpr uint64_t base = 64 * mib, unit = 2 * mib, unit_count = 128;

// The table's bitmap is followed by set bits, which must not be taken for part of it.
unaccepted_table& give_table(sim::machine& pc, const units& marked) {
  auto& table = pc.make<unaccepted_table>(page_size);
  table = {.version = 1, .unit_bytes = unit, .base_address = base, .bitmap_bytes = unit_count / 8};
  for (const uint64_t index : marked) table.bitmap()[index / 64] |= bit(index % 64);
  table.bitmap()[unit_count / 64] = UINT64_MAX;
  give_config_table(pc, "d5d1de3c-105c-44f9-9ea9-bcef98120031"_guid, address_of(&table));
  return table;
}

units marked_in(unaccepted_table& table) {
  units marked;
  for (uint64_t index = 0; index < unit_count; ++index) {
    if (table.bitmap()[index / 64] & bit(index % 64)) marked.push_back(index);
  }
  return marked;
}

TEST(acceptance, an_snp_guest_accepts_before_it_is_set_up) {
  for (const bool with_service_module : {false, true}) {
    sev_guest guest(sim::sev_mode::snp);
    if (with_service_module) {
      guest.host.add_service_module();
      guest.pc.cpuid(sim::sev_platform::encryption_leaf).eax |= bit(28);
      guest.pc.msrs[0xc001f000] = guest.host.calling_area;
    }
    guest.host.withhold(base, base + 4 * page_size);
    accept_memory_range(base, base);
    accept_memory_range(base + page_size, base + 3 * page_size);
    for (const uint64_t index : {0, 1, 2, 3}) {
      EXPECT_EQ(guest.host.state_of(base + index * page_size),
                index == 1 || index == 2 ? state::validated : state::hypervisors);
    }
  }
}

TEST(acceptance, halts_on_any_other_platform) {
  sev_guest guest(sim::sev_mode::es);
  guest.pc.open_console();
  EXPECT_EQ(guest.pc.run([] { accept_memory_range(base, base + unit); }), sim::outcome::halted);
  EXPECT_EQ(guest.pc.console(), fatal_text("Cannot accept memory: unknown platform\n"));
}

TEST(unaccepted_table, the_marked_units_that_a_range_touches_are_accepted_once) {
  const struct {
    const char* name;
    uint64_t start, size;
    units accepted, left;
  } cases[] = {
      {"two runs", base + 2 * unit, 9 * unit, {3, 4, 5, 9}, {0, 63, 64, 127}},
      {"parts of units", base + 3 * unit + mib, unit, {3, 4}, {0, 5, 9, 63, 64, 127}},
      {"across two words", base + 60 * unit, 10 * unit, {63, 64}, {0, 3, 4, 5, 9, 127}},
      {"from below", base - unit, unit + 1, {0}, {3, 4, 5, 9, 63, 64, 127}},
      {"to beyond", base + 100 * unit, gib, {127}, {0, 3, 4, 5, 9, 63, 64}},
      {"all below", base - unit, unit, {}, {0, 3, 4, 5, 9, 63, 64, 127}},
      {"all beyond", base + 129 * unit, unit, {}, {0, 3, 4, 5, 9, 63, 64, 127}},
  };
  for (const auto& [name, start, size, accepted, left] : cases) {
    SCOPED_TRACE(name);
    sim::machine pc;
    sim::tdx_module module(pc);
    module.offer(0, 2 * gib);
    unaccepted_table& table = give_table(pc, {0, 3, 4, 5, 9, 63, 64, 127});
    ASSERT_TRUE(unaccepted_table_find());
    unaccepted_range_accept(start, size);
    unaccepted_range_accept(start, size);

    units taken;
    for (const auto& page : module.accepted) taken.push_back((page.start - base) / unit);
    EXPECT_EQ(taken, accepted);
    EXPECT_EQ(marked_in(table), left);
  }
}

TEST(unaccepted_table, a_run_is_accepted_as_one_range) {
  sim::machine pc;
  sim::tdx_module module(pc);
  module.offer(0, 2 * gib);
  unaccepted_table& table = give_table(pc, {0, 1});
  table.base_address = gib, table.unit_bytes = gib / 2;
  ASSERT_TRUE(unaccepted_table_find());
  unaccepted_range_accept(0, 4 * gib);
  EXPECT_THAT(module.accepted, testing::ElementsAre(sim::address_range{gib, 2 * gib}));
}

TEST(unaccepted_table, a_failure_halts_with_the_run_still_marked) {
  sim::machine pc;
  sim::tdx_module module(pc);
  module.offer(base, base + 3 * unit);
  unaccepted_table& table = give_table(pc, {0, 2, 3});
  pc.open_console();
  ASSERT_TRUE(unaccepted_table_find());
  EXPECT_EQ(pc.run([] { unaccepted_range_accept(base, gib); }), sim::outcome::halted);
  EXPECT_EQ(pc.console(), fatal_text("TDX: Failed to accept memory"));
  EXPECT_EQ(marked_in(table), (units{2, 3}));
}

TEST(unaccepted_table, one_that_cannot_be_used_halts) {
  constexpr uint64_t wrapping_bytes = bit(61);  // Times 8 units of 2 MiB is 2^85.
  constexpr const char* too_large = "Unaccepted memory table covers more than the address space\n";
  const struct {
    uint32_t version, unit_bytes;
    uint64_t base_address;
    const char* fault;
    uint64_t bitmap_bytes = unit_count / 8;
  } cases[] = {
      {2, unit, base, "Unknown version of unaccepted memory table\n"},
      {1, 0, base, "Unit size of unaccepted memory table is not a power of two\n"},
      {1, 3 * mib, base, "Unit size of unaccepted memory table is not a power of two\n"},
      {1, unit, base + mib, "Base of unaccepted memory table is not a multiple of its unit size\n"},
      {1, unit, base, too_large, wrapping_bytes},
      {1, unit, UINT64_MAX - unit + 1, too_large, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.fault);
    sim::machine pc;
    pc.open_console();
    unaccepted_table& table = give_table(pc, {0});
    table.version = test.version, table.unit_bytes = test.unit_bytes;
    table.base_address = test.base_address, table.bitmap_bytes = test.bitmap_bytes;
    EXPECT_EQ(pc.run(unaccepted_table_find), sim::outcome::halted);
    EXPECT_EQ(pc.console(), fatal_text(test.fault));
    EXPECT_EQ(unaccepted_table_ptr, nullptr);
  }
}

TEST(unaccepted_table, may_be_absent_but_not_of_another_version) {
  sim::machine pc;
  pc.open_console();
  EXPECT_FALSE(unaccepted_table_find());
  give_config_table(pc, cc_blob::guid, base);
  EXPECT_FALSE(unaccepted_table_find());
  unaccepted_range_accept(0, gib);
  EXPECT_EQ(pc.console(), "");

  pc.record().firmware_info.system_table = 0;
  EXPECT_FALSE(unaccepted_table_find());
  give_table(pc, {}).version = 2;
  EXPECT_EQ(pc.run(unaccepted_table_find), sim::outcome::halted);
  EXPECT_EQ(pc.console(), "\n\nEFI config table not found.\n\n" +
                              fatal_text("Unknown version of unaccepted memory table\n"));
}

TEST(unaccepted_table, the_legacy_road_accepts_the_footprint_before_it_unpacks) {
  sev_guest guest(sim::sev_mode::snp);
  guest.give_service_module();
  guest.pc.set_command_line("nokaslr");
  sim::carry();
  unaccepted_table& table = give_table(guest.pc, {0, 1, 2, 3, 4});
  guest.host.withhold(base, base + 5 * unit);
  guest.start();

  const uint64_t output = base + unit;
  guest.pc.on_vmgexit = [&, serve = guest.pc.on_vmgexit](cpu::service_registers& registers) {
    const uint64_t page = align_down(guest.pc.msrs[guest.host.ghcb_msr] % bit(52), page_size);
    // Until the page is accepted, what was written to it is lost.
    if (page >= base && page < base + 5 * unit) std::fill_n(at<uint8_t>(page), page_size, 0xee);
    serve(registers);
  };
  stub_extract_main(&guest.pc.record(), output);

  EXPECT_EQ(sim::virtual_base_of_kernel_at(output), kernel_physical_link_address);
  EXPECT_EQ(marked_in(table), (units{0, 4}));
  for (uint64_t page = base; page < base + 5 * unit; page += page_size) {
    const bool in_footprint = page >= output && page < output + sim::tiny_kernel::footprint;
    ASSERT_EQ(guest.host.state_of(page), in_footprint ? state::validated : state::hypervisors);
  }
}

TEST(bitmap, ranges_of_any_length_are_set_found_and_cleared) {
  constexpr uint32_t size = 192;
  for (const uint32_t first : {0, 1, 63, 64}) {
    for (const uint32_t count : {1, 63, 64, 65, 128}) {
      SCOPED_TRACE(testing::Message() << count << " bits from " << first);
      units words(size / 64);
      bitmap_set_range(words.data(), first, count);
      EXPECT_EQ(bitmap_next_set(words.data(), size, 0), first);
      EXPECT_EQ(bitmap_next_clear(words.data(), size, first), first + count);
      EXPECT_EQ(bitmap_next_set(words.data(), size, first + count), size);

      units inverse(size / 64, UINT64_MAX);
      bitmap_clear_range(inverse.data(), first, count);
      for (uint64_t& word : inverse) word = ~word;
      EXPECT_EQ(inverse, words);
    }
  }
}

}  // namespace
}  // namespace boot
