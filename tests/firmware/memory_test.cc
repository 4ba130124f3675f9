// Random slots, leaving boot services, and the kernel's memory map.

#include "core/soft_reserve.h"
#include "firmware/exit_boot.h"
#include "firmware/random_slot.h"
#include "firmware/widths.h"

namespace boot::sim {
namespace {

using map = std::vector<descriptor>;

// Start and size are in MiB.
descriptor free_mib(uint64_t start, uint64_t size, uint64_t attributes = 0) {
  return {memory::conventional, start * mib, size * mib, attributes};
}

ON_BOTH_WIDTHS(random_slot);

TEST_P(random_slot, is_chosen_among_all_that_fit) {
  constexpr uint32_t last = UINT32_MAX;
  // The seed picks among all slots, counted in map order: slot = seed * slots / 2^32. In the first
  // map, 100, 102, 104 and 20 MiB make four slots, so 0xbfffffff gives number 2, at 104, and
  // 0xc0000000 gives number 3, at 20. In the fourth, aligning 21 up to 22 leaves only 3 MiB.
  // Reliable memory is used alone if it has a slot: 4 MiB at 500 win over everything else, while 2
  // MiB are too few and the choice returns to ordinary memory.
  const struct {
    map memory;
    uint32_t seed;
    uint64_t slot_mib;  // 0: there is none.
    bool no_soft_reserve = false;
  } cases[] = {
      {{free_mib(100, 8), free_mib(20, 4)}, 0, 100},
      {{free_mib(100, 8), free_mib(20, 4)}, 0xbfffffff, 104},
      {{free_mib(100, 8), free_mib(20, 4)}, 0xc0000000, 20},
      {{free_mib(21, 4), free_mib(30, 3), {memory::boot_data, 40 * mib, 8 * mib}}, 0, 0},
      {{free_mib(0, 2), free_mib(2, 100)}, 0, 16},
      {{free_mib(990, 100), free_mib(2000, 100)}, last, 996},
      {{free_mib(20, 4, memory::hot_pluggable), free_mib(30, 4, memory::sp)}, 0, 0},
      {{free_mib(20, 4, memory::hot_pluggable), free_mib(30, 4, memory::sp)}, 0, 30, true},
      {{free_mib(20, 400), free_mib(500, 4, memory::reliable), free_mib(600, 40)}, 0, 500},
      {{free_mib(20, 400), free_mib(500, 2, memory::reliable)}, last, 416},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(GetParam());
    fw.memory_map = test.memory;
    // This setting is not part of fw, so each case sets it, false included.
    soft_reserve_set_off(test.no_soft_reserve);
    fw.run([&] {
      // The size is rounded up, so a slot takes 4 MiB. The maximum is the last byte allowed: a
      // slot at 996 MiB ends just there.
      const slot_request request{.size = 4 * mib - 1,
                                 .alignment = 2 * mib,
                                 .minimum = 16 * mib,
                                 .maximum = 1000 * mib - 1,
                                 .type = efi_memory_type::loader_code};
      efi_pages pages;
      EXPECT_EQ(efi_pages_at_random_slot(request, test.seed, pages).code(),
                test.slot_mib ? efi::success : efi::out_of_resources);
      // Without a slot the pages stay empty, with address 0.
      EXPECT_EQ(pages.address(), test.slot_mib * mib);
    });
    EXPECT_TRUE(fw.pools.empty());
  }
}

// The road's last steps. A failure returns, an overflow halts.
outcome leave(firmware& fw) {
  // The extension has to come from exit_boot, as nothing can be allocated once boot services have
  // ended. The map setup then continues in it when the record is full.
  return fw.run([&] {
    ram_map_extension extension;
    if (exit_boot(fw.pc.record(), at<efi_opaque_handle>(fw.image_handle), extension).failed()) {
      return;
    }
    efi_ram_map_setup(fw.pc.record(), extension);
    cpu::jump_to_kernel(0, address_of(&fw.pc.record()));
  });
}

ON_BOTH_WIDTHS(ram_map);

TEST_P(ram_map, converts_every_type) {
  // Indexed by the firmware's memory type, with the kernel's type as the value.
  const uint32_t converted[] = {2, 1, 1, 1, 1, 2, 2, 1, 5, 3, 4, 2, 2, 2, 7};
  firmware fw(GetParam());
  // Types beyond the table are dropped from the map, so neither of these is expected.
  fw.memory_map = {{16, 0, page_size}, {0x70000000, page_size, page_size}};
  map expected;
  for (uint32_t type = 0; type < std::size(converted); ++type) {
    fw.memory_map.push_back({type, (type + 1) * gib, mib});
    // The special-purpose attribute changes only what would become ordinary RAM. The gap of 1 MiB
    // keeps the two entries from merging.
    fw.memory_map.push_back({type, (type + 1) * gib + 2 * mib, mib, memory::sp});
    expected.push_back({converted[type], (type + 1) * gib, mib});
    expected.push_back(
        {converted[type] == 1 ? 0xefffffff : converted[type], (type + 1) * gib + 2 * mib, mib});
  }
  ASSERT_EQ(leave(fw), outcome::entered_kernel);
  EXPECT_EQ(ram_map_of(fw.kernel_record()), expected);
}

TEST_P(ram_map, merges_neighbours_of_one_converted_type) {
  for (const bool no_soft_reserve : {false, true}) {
    firmware fw(GetParam());
    soft_reserve_set_off(no_soft_reserve);
    // The dropped descriptor of unknown type stands between two neighbours and must not stop them
    // from merging.
    fw.memory_map = {{memory::boot_data, 0, mib},
                     {0x80000000, gib, mib},
                     free_mib(1, 1),
                     free_mib(2, 1, memory::sp)};
    ASSERT_EQ(leave(fw), outcome::entered_kernel);
    EXPECT_EQ(ram_map_of(fw.kernel_record()),
              (no_soft_reserve ? map{{1, 0, 3 * mib}}
                               : map{{1, 0, 2 * mib}, {0xefffffff, 2 * mib, mib}}));
  }
}

TEST_P(ram_map, continues_in_a_node_beyond_128_entries) {
  // The extension is sized for 32 descriptors more than were seen at sizing. From 96 that makes
  // 128, which the record holds by itself, so no node is made and 129 do not fit. From 100 it
  // makes 132, so a node takes 4 and 133 are one too many.
  const struct {
    size_t at_sizing, at_last;
    bool fits;
  } cases[] = {{96, 128, true},  {96, 129, false},  {100, 128, true},
               {100, 132, true}, {100, 133, false}, {300, 300, true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(GetParam());
    fw.memory_map.clear();
    add_separate_descriptors(fw, test.at_sizing);
    // Freeing pool memory stands for the moment between sizing and the last map, when the map can
    // still grow.
    fw.before["FreePool"] = [&] { add_separate_descriptors(fw, test.at_last - test.at_sizing); };
    ASSERT_EQ(leave(fw), test.fits ? outcome::entered_kernel : outcome::halted);
    // An overflow shows only after boot services have ended, so there is no way back and the boot
    // halts.
    EXPECT_TRUE(fw.boot_services_left);
    if (!test.fits) continue;

    map expected = fw.memory_map;
    for (descriptor& entry : expected) entry.type = 2;
    EXPECT_EQ(ram_map_of(fw.kernel_record()), expected);
    EXPECT_EQ(fw.kernel_record().ram_map_count, 128);
    EXPECT_EQ(nodes_of(fw.kernel_record(), 1).size(), test.at_last > 128);
  }
}

TEST_P(ram_map, the_kernel_gets_the_map_that_ended_boot_services) {
  for (const int stale_keys : {0, 1}) {
    firmware fw(GetParam());
    fw.stale_keys = stale_keys;
    ASSERT_EQ(leave(fw), outcome::entered_kernel);
    EXPECT_EQ(fw.count("ExitBootServices"), 1 + stale_keys);

    // A refused exit adds a descriptor, so the second map has five. The room stays at 36: the four
    // first seen and 32 spare.
    const uint64_t table = fw.table(tables::memory_map), size = (4 + stale_keys) * 48,
                   room = 36 * 48;
    EXPECT_EQ(fw.pools,
              (std::map<uint64_t, descriptor>{{table, {memory::acpi_reclaim, table, 40 + room}}}));
    EXPECT_EQ(bytes_at(table, 20) + bytes_at(table + 32, 8),
              le(size, 8) + le(48, 8) + le(1, 4) + le(room, 8));
    // The addresses are split, with the low halves first and the high halves at the end.
    EXPECT_EQ(bytes_at(fw.pc.kernel_record + 0x1c0, 32),
              "EL" + std::to_string(GetParam()) + le(fw.system_table, 4) + le(48, 4) + le(1, 4) +
                  le(table + 40, 4) + le(size, 4) + le(fw.system_table >> 32, 4) +
                  le(table >> 32, 4));
    // The added descriptor comes last, which proves that the second map was used.
    EXPECT_EQ(ram_map_of(fw.kernel_record()).back().type, stale_keys ? 2 : 1);
  }
}

TEST_P(ram_map, a_key_that_is_stale_twice_ends_the_boot) {
  firmware fw(GetParam());
  // Only one retry is made, so a second refusal is final.
  fw.stale_keys = 2;
  fw.start();
  EXPECT_EQ(fw.exit_status, efi::invalid_parameter);
  EXPECT_EQ(fw.messages(), (lines{"ERROR: exit_boot() failed!", gave_up}));
}

TEST_P(ram_map, a_snapshot_that_fails_leaves_nothing_behind) {
  firmware fw(GetParam());
  // 33 new descriptors are one more than the 32 spare ones. The table is already installed when
  // the snapshot fails, so it has to be removed again.
  fw.before["InstallConfigurationTable"] = [&] { add_separate_descriptors(fw, 33); };
  EXPECT_EQ(leave(fw), outcome::returned);
  EXPECT_EQ(fw.table(tables::memory_map), 0);
  EXPECT_TRUE(fw.pools.empty());
}

}  // namespace
}  // namespace boot::sim
