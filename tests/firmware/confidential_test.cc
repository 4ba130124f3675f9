// The firmware road in a confidential guest: unaccepted memory, and SNP features.

#include <algorithm>

#include "firmware/widths.h"
#include "sim/sev_platform.h"
#include "sim/tdx_module.h"

namespace boot::sim {
namespace {

constexpr uint64_t unit = 2 * mib, base = 4 * gib;

using ranges = std::vector<std::pair<uint64_t, uint64_t>>;  // [start, end), in MiB above `base`.

// Joins what touches.
void append(ranges& list, uint64_t start, uint64_t end) {
  // Ranges must come in ascending order, since only the last one is compared. A gap opens an empty
  // range that the next line extends: [0, 2) and [2, 4) become [0, 4), while [0, 2) and [3, 4)
  // stay apart.
  if (list.empty() || list.back().second != start) list.emplace_back(start, start);
  list.back().second = end;
}

// A TDX guest that has accepted nothing by the time it leaves boot services.
struct guest : firmware {
  guest(int width, const ranges& unaccepted) : firmware(width) {
    add_unaccepted(unaccepted);
    before["ExitBootServices"] = [this] { EXPECT_THAT(tdx.accepted, testing::IsEmpty()); };
  }

  void add_unaccepted(const ranges& list) {
    // Each range goes both into the firmware's map, where the loader finds it, and to the
    // simulated module, so the two agree.
    for (const auto& [start, end] : list) {
      memory_map.push_back({memory::unaccepted, base + start * mib, (end - start) * mib});
      tdx.offer(base + start * mib, base + end * mib);
    }
  }

  ranges accepted() {
    std::ranges::sort(tdx.accepted, {}, &address_range::start);
    ranges list;
    for (const auto [start, end] : tdx.accepted) append(list, start - base, end - base);
    for (auto& [start, end] : list) {
      // Checked before the division, which would round a stray edge away.
      EXPECT_TRUE(is_aligned(start | end, mib));
      start /= mib, end /= mib;
    }
    return list;
  }

  // What the table leaves to the kernel.
  ranges marked() const {
    // The base lies at byte 8 of the table, the bitmap's length in bytes at 16 and the bitmap at
    // 24. Each bit stands for 2 MiB: in a table that starts at 16, bit 4 gives [24, 26).
    const uint64_t address = table(tables::unaccepted);
    const uint64_t first = (load<uint64_t>(address + 8) - base) / mib;
    ranges list;
    for (uint64_t i = 0; i < 8 * load<uint64_t>(address + 16); ++i) {
      if (load<uint8_t>(address + 24 + i / 8) & bit(i % 8)) {
        append(list, first + 2 * i, first + 2 * i + 2);
      }
    }
    return list;
  }

  tdx_module tdx{pc};
};

std::string table_head(uint32_t version, uint64_t start_mib, uint64_t bitmap_bytes,
                       uint32_t unit_bytes = unit) {
  return le(version, 4) + le(unit_bytes, 4) + le(base + start_mib * mib, 8) + le(bitmap_bytes, 8);
}

ON_BOTH_WIDTHS(unaccepted_memory);

// The bitmap starts at the lowest address rounded down to a unit. From {1, 5} the unit [2, 4) is
// marked and the odd ends are accepted, while {2, 5} is accepted outright although it holds a
// whole unit. For {120, 131} with {11, 16} the start is 10, and 121 MiB need 61 bits, so 8 bytes.
TEST_P(unaccepted_memory, whole_units_are_marked_and_the_rest_is_accepted) {
  const struct {
    ranges unaccepted;
    uint64_t start, bitmap_bytes;
    ranges marked, accepted;
  } cases[] = {
      {{{0, 2048}}, 0, 128, {{0, 2048}}, {}},
      {{{2, 5}}, 2, 1, {}, {{2, 5}}},
      {{{0, 5}}, 0, 1, {{0, 4}}, {{4, 5}}},
      {{{1, 5}}, 0, 1, {{2, 4}}, {{1, 2}, {4, 5}}},
      {{{120, 131}, {11, 16}}, 10, 8, {{12, 16}, {120, 130}}, {{11, 12}, {130, 131}}},
      // The last word has one byte of the bitmap.
      {{{0, 130}}, 0, 9, {{0, 130}}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    guest fw(GetParam(), test.unaccepted);
    ASSERT_EQ(fw.start(), outcome::entered_kernel);
    const descriptor table = fw.pools.at(fw.table(tables::unaccepted));
    EXPECT_EQ(table.type, memory::acpi_reclaim);
    // 130 MiB are 65 units and take 9 bytes of bitmap, for which 24 + 16 = 40 bytes are allocated.
    EXPECT_EQ(table.size, 24 + align_up(test.bitmap_bytes, 8));
    EXPECT_EQ(bytes_at(table.start, 24), table_head(1, test.start, test.bitmap_bytes));
    EXPECT_EQ(fw.marked(), test.marked);
    EXPECT_EQ(fw.accepted(), test.accepted);

    const descriptor last = fw.memory_map.back();
    EXPECT_EQ(ram_map_of(fw.kernel_record()).back(), (descriptor{1, last.start, last.size}));
  }
}

TEST_P(unaccepted_memory, what_an_existing_table_does_not_cover_is_accepted) {
  guest fw(GetParam(), {{0, 8}, {12, 20}, {28, 40}, {50, 60}});
  // One byte of bitmap from 16 covers [16, 32). Its bit 4 was set before and must survive. What
  // lies outside is accepted, so {12, 20} is split at 16 and {28, 40} at 32.
  const uint64_t table = fw.place(table_head(1, 16, 1) + le(bit(4), 8));
  fw.install_table(tables::unaccepted, table);
  ASSERT_EQ(fw.start(), outcome::entered_kernel);
  EXPECT_EQ(fw.table(tables::unaccepted), table);
  EXPECT_EQ(fw.marked(), (ranges{{16, 20}, {24, 26}, {28, 32}}));
  EXPECT_EQ(fw.accepted(), (ranges{{0, 8}, {12, 16}, {32, 40}, {50, 60}}));
}

// A unit of 0 fails the power of two test as 3 MiB does. A bitmap of bit(61) bytes has 2^64 bits,
// a count that wraps to zero in 64 bits.
TEST_P(unaccepted_memory, a_table_that_cannot_be_used_ends_the_boot) {
  const struct {
    std::string head;
    const char* fault;
  } cases[] = {
      {table_head(2, 0, 0), "Unknown version of unaccepted memory table"},
      {table_head(1, 0, 1, 0), "Unit size of unaccepted memory table is not a power of two"},
      {table_head(1, 0, 1, 3 * mib), "Unit size of unaccepted memory table is not a power of two"},
      {table_head(1, 1, 1), "Base of unaccepted memory table is not a multiple of its unit size"},
      {table_head(1, 0, bit(61)), "Unaccepted memory table covers more than the address space"},
  };
  for (const auto& [head, fault] : cases) {
    SCOPED_TRACE(fault);
    guest fw(GetParam(), {{0, 8}});
    fw.install_table(tables::unaccepted, fw.place(head + le(0xff, 8)));
    fw.start();
    EXPECT_EQ(fw.exit_status, efi::unsupported);
    EXPECT_EQ(fw.messages(),
              (lines{std::string("ERROR: ") + fault, "ERROR: exit_boot() failed!", gave_up}));
  }
}

TEST_P(unaccepted_memory, that_appears_too_late_for_a_table_is_accepted_at_once) {
  guest fw(GetParam(), {});
  // A range that first appears at this point finds no table to be marked in, so the loader accepts
  // it itself.
  fw.before["InstallConfigurationTable"] = [&] { fw.add_unaccepted({{0, 8}}); };
  ASSERT_EQ(fw.start(), outcome::entered_kernel);
  EXPECT_EQ(fw.table(tables::unaccepted), 0);
  EXPECT_EQ(fw.accepted(), (ranges{{0, 8}}));
}

TEST_P(unaccepted_memory, that_the_module_refuses_halts_the_guest) {
  guest fw(GetParam(), {{0, 1}});
  // Bit 63 in the result means an error. Boot services have been left by then, so the guest halts
  // and does not return to the firmware.
  fw.pc.on_tdcall = [](tdx_leaf, tdx_call_args&) { return bit(63); };
  EXPECT_EQ(fw.start(), outcome::halted);
  EXPECT_TRUE(fw.boot_services_left);
}

TEST_P(unaccepted_memory, the_firmware_is_told_before_the_table_is_sized) {
  guest fw(GetParam(), {});
  memory_acceptance protocol(fw);
  // The range appears during the announcement, so finding it marked proves that the table was
  // sized afterwards.
  fw.before["AnnounceSupport"] = [&] { fw.add_unaccepted({{0, 8}}); };
  ASSERT_EQ(fw.start(), outcome::entered_kernel);
  EXPECT_EQ(fw.count("AnnounceSupport"), 1);
  EXPECT_EQ(fw.marked(), (ranges{{0, 8}}));
}

// The SEV set-up runs later, so only an MSR tells where the service module listens.
TEST(snp_acceptance, validates_the_edges_of_a_range_at_either_privilege_level) {
  // 0x50000000 is a multiple of 2 MiB, so the range is two whole units with one page to spare at
  // either end. The spare pages are validated at once, and the units between are left for later.
  constexpr uint64_t start = 0x50000000 - page_size, end = 0x50000000 + 2 * unit + page_size;
  for (const bool under_service_module : {false, true}) {
    firmware fw(64);
    sev_platform host(fw.pc, sev_mode::snp);
    if (under_service_module) {
      host.add_service_module();
      fw.pc.cpuid(sev_platform::encryption_leaf).eax |= bit(28);
      fw.pc.msrs[0xc001f000] = host.calling_area;
    }
    fw.memory_map.push_back({memory::unaccepted, start, end - start});
    host.withhold(start, end);

    ASSERT_EQ(fw.start(), outcome::entered_kernel);
    using enum sev_platform::page;
    EXPECT_EQ(host.state_of(start), validated);
    EXPECT_EQ(host.state_of(start + page_size), hypervisors);
    EXPECT_EQ(host.state_of(end - page_size), validated);
  }
}

ON_BOTH_WIDTHS(snp_features);

TEST_P(snp_features, that_the_kernel_lacks_are_refused_while_the_firmware_can_say_so) {
  // Status 7 has all the bits that make SNP count as active. The unknown bits 3 and 40 print as
  // 0x10000000008, and secure_tsc is not among the refused ones. With bit 0 alone, the same
  // unknown bits do not stop the boot.
  constexpr uint64_t sev = 1, snp = 7, secure_tsc = bit(11), unknown = bit(3) | bit(40);
  for (const uint64_t status : {snp | secure_tsc | unknown, sev | unknown}) {
    firmware fw(GetParam());
    fw.pc.cpuid(0x80000000).eax = 0x8000001f;
    fw.pc.cpuid(0x8000001f) = {.eax = bit(1), .ebx = 51, .ecx = 0, .edx = 0};
    fw.pc.msrs[0xc0010131] = status;
    if ((status & snp) != snp) {
      EXPECT_EQ(fw.start(), outcome::entered_kernel);
      continue;
    }
    fw.start(u"quiet");
    EXPECT_EQ(fw.exit_status, efi::unsupported);
    EXPECT_EQ(fw.messages(), lines{"ERROR: Unsupported SEV-SNP features detected: 0x10000000008"});
  }
}

}  // namespace
}  // namespace boot::sim
