// The main routine: the record, the kernel's place, its protection and the paging levels.

#include "core/entropy.h"
#include "early/level_switch_template.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/protection.h"
#include "firmware/widths.h"
#include "sim/payload.h"

namespace boot::sim {
namespace {

// The simulation notes where the kernel was entered, and taking off the entry's offset gives the
// load address.
uint64_t kernel_address(const firmware& fw) {
  return fw.pc.kernel_entry - tiny_kernel::entry_offset;
}

ON_BOTH_WIDTHS(road);

TEST_P(road, makes_a_record_when_the_firmware_starts_the_image) {
  firmware fw(GetParam());
  ASSERT_EQ(fw.start(u"nokaslr mem_encrypt=on"), outcome::entered_kernel);
  // A copy, because the checks below blank out parts of it.
  boot_record record = fw.kernel_record();
  EXPECT_EQ(command_line_of(record), "nokaslr mem_encrypt=on");
  EXPECT_EQ(fw.pages.at(fw.pc.kernel_record).type, memory::loader_data);
  EXPECT_EQ(fw.pages.at(16 * mib),
            (descriptor{memory::loader_code, 16 * mib, tiny_kernel::footprint}));
  EXPECT_EQ(kernel_address(fw), 16 * mib);
  EXPECT_EQ(virtual_base_of_kernel_at(16 * mib), 16 * mib);
  EXPECT_EQ(fw.console(), "");

  // Besides what depends on addresses, the page holds exactly this.
  set_command_line_address(record, 0);
  record.firmware_info = {};
  while (record.ram_map_count) record.ram_map[--record.ram_map_count] = {};
  std::string expected(page_size, '\0');
  // Offsets into the page with their little-endian values. Everything else must be zero, so a
  // further field that the road sets has to be added here.
  for (const auto& [where, value] : {std::pair{0x1e0, le(0x8000, 4)},
                                     {0x1ec, le(2, 1)},
                                     {0x1f2, le(1, 2)},
                                     {0x1fa, le(0xffff, 2)},
                                     {0x210, le(0x21, 1)},
                                     {0x22c, le(0x7fffffff, 4)},
                                     {0x236, le(0x80, 2)}}) {
    expected.replace(where, value.size(), value);
  }
  EXPECT_EQ(bytes_at(address_of(&record), page_size), expected);
}

TEST_P(road, keeps_what_a_loader_put_into_its_record) {
  firmware fw(GetParam());
  // No volume is attached, so an attempt to load this file would fail. The loader has already put
  // an initrd into the record, and the option must be left alone.
  fw.set_load_options(utf16(u"initrd=unread"));
  boot_record& record = fw.pc.record();
  set_initrd_region(record, {0x1234000, 99});
  record.secure_boot_state = secure_boot::enabled;
  // Leftovers of a loader in the screen record and the EDID block must be cleared, unlike the
  // initrd and the secure boot state.
  record.screen_record.text_cols = record.edid_block.bytes[127] = 80;

  ASSERT_EQ(fw.hand_over({}), outcome::entered_kernel);
  EXPECT_EQ(&fw.kernel_record(), &record);
  EXPECT_EQ(command_line_address(record), 0);
  EXPECT_EQ(initrd_region(record).end(), 0x1234000 + 99);
  EXPECT_EQ(record.secure_boot_state, secure_boot::enabled);
  EXPECT_EQ(record.screen_record.text_cols + record.edid_block.bytes[127], 0);
}

TEST_P(road, exits_silently_on_a_foreign_system_table_and_halts_if_exit_returns) {
  for (const bool exit_returns : {false, true}) {
    firmware fw(GetParam());
    // Only the last letter of the signature is wrong. With such a table nothing but Exit may be
    // called, not even the console for a message.
    put_bytes(fw.system_table, "IBI SYSX");
    if (exit_returns) fw.fail("Exit");
    EXPECT_EQ(fw.start(), outcome::halted);
    EXPECT_EQ(fw.calls, lines{"Exit"});
    // When Exit fails, no exit status is recorded and value_or gives 0.
    EXPECT_EQ(fw.exit_status.value_or(0), exit_returns ? 0 : efi::invalid_parameter);
  }
}

// The firmware never started the image, so Exit would only unload it.
TEST(road, a_failure_through_the_32bit_pe_entry_returns_to_its_caller) {
  // The caller gets a 32-bit status with the error flag moved to bit 31, while messages print the
  // 64-bit form: 0x800000000000000e is returned as 0x8000000e.
  const struct {
    void (*prepare)(firmware& fw);
    uint32_t status;
    lines messages = {};
  } cases[] = {
      {[](firmware& fw) { put_bytes(fw.system_table, "IBI SYSX"); }, 0x80000002},
      {[](firmware& fw) { fw.fail("HandleProtocol"); },
       0x80000007,
       {"ERROR: Failed to get handle for LOADED_IMAGE_PROTOCOL"}},
      {[](firmware& fw) { fw.set_load_options(utf16(u"initrd=absent")); },
       0x8000000e,
       {"ERROR: Failed to open file: absent", "ERROR: Failed to load initrd: 0x800000000000000e",
        gave_up}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(32);
    // The volume exists but is empty, so the third case fails at opening the file and not at
    // opening the volume.
    volume disk(fw, fw.boot_device);
    test.prepare(fw);
    EXPECT_EQ(fw.call_pe_entry32(), outcome::halted);
    EXPECT_EQ(fw.returned_status, test.status);
    EXPECT_EQ(fw.count("Exit"), 0);
    EXPECT_EQ(fw.messages(), test.messages);
  }
}

// A hand-over loader that passes a handle other than the running image's gets the failure back.
TEST_P(road, a_failed_hand_over_returns_to_its_loader_when_exit_refuses) {
  firmware fw(GetParam());
  // The payload is shared by all tests. These 20 bytes are no valid frame, which makes the boot
  // fail, and carry() must put the usual payload back before the next test.
  carry_frame(bytes(20));
  fw.fail("Exit", efi::invalid_parameter);
  EXPECT_EQ(fw.hand_over(""), outcome::halted);
  carry();
  EXPECT_EQ(fw.count("Exit"), 1);
  EXPECT_EQ(fw.messages().back(), "ERROR: Exit() failed: 0x8000000000000002");
  // The loader gets the first failure, not the refusal of Exit, in the form of its own width.
  if (GetParam() == 64) {
    EXPECT_EQ(fw.returned_status64, efi::load_error);
  } else {
    EXPECT_EQ(fw.returned_status, 0x80000001);
  }
}

TEST_P(road, needs_no_vendor_name) {
  firmware fw(GetParam());
  fw.set_vendor(u"", 0x20000);
  // Clears the pointer to the vendor name in the system table, which lies at 0x18 on both widths.
  // The old revision alone must not lead to a read through it.
  fw.put_word(fw.member(fw.system_table, {0x18, 0x18}), 0);
  EXPECT_EQ(fw.start(), outcome::entered_kernel);
}

TEST_P(road, a_damaged_payload_gives_its_pages_back) {
  firmware fw(GetParam());
  carry_frame(bytes(20));
  // Pages for the kernel are allocated before the payload is found to be damaged, so the failure
  // has to free them.
  fw.hand_over("");
  carry();
  EXPECT_EQ(
      fw.messages(),
      (lines{"WARNING: Decompression failed: Input is not in the ZSTD format (wrong magic bytes)",
             "ERROR: Failed to decompress kernel", gave_up}));
  EXPECT_EQ(fw.exit_status, efi::load_error);
  EXPECT_TRUE(fw.pages.empty());
}

TEST_P(road, a_failed_boot_puts_back_the_tables_that_it_replaced) {
  firmware fw(GetParam());
  offered_initrd offer(fw, "initrd");
  measurement tpm(fw, measurement::tpm);
  tpm.logs[2] = {measurement::spec_id_event(), measurement::agile_event("event")};
  // Unaccepted memory makes the road install one more table, which is the one that fails.
  fw.memory_map.push_back({memory::unaccepted, 4 * gib, 1 * gib});
  fw.install_table(tables::initrd, fw.place_pool(std::string(16, 0)));  // An earlier loader's.
  fw.install_table(tables::event_log, fw.place_pool(std::string(12, 0)));
  // Taken after the earlier loader's tables are in place and before the boot, as the state that a
  // failure must restore.
  const auto tables = fw.tables();
  const auto pools = fw.pools;

  // The first two calls succeed and replace the initrd's and the event log's table, so the failure
  // has something to undo.
  fw.fail("InstallConfigurationTable", efi::device_error, 3);  // The unaccepted memory's.
  EXPECT_EQ(fw.hand_over(""), outcome::halted);
  EXPECT_EQ(fw.messages(), (lines{"ERROR: Failed to install unaccepted memory config table!",
                                  "ERROR: exit_boot() failed!", gave_up}));
  EXPECT_EQ(fw.tables(), tables);
  // The earlier tables' memory must still be there, and that of their replacements must be gone.
  EXPECT_EQ(fw.pools, pools);
  EXPECT_TRUE(fw.pages.empty());
  // The pages are freed, so the loader's record must not point to them any more.
  EXPECT_EQ(initrd_region(fw.pc.record()).end(), 0);
}

// A failure takes back one of each kind, so a second range of a kind would stay lost: the boot
// stops at it.
TEST_P(road, halts_when_a_kind_is_handed_to_the_kernel_twice) {
  firmware fw(GetParam());
  std::vector<uint64_t> handed;
  const outcome result = fw.run([&] {
    for (int i = 0; i < 2; ++i) {
      efi_pages pages;
      ASSERT_FALSE(efi_pages_alloc_below(page_size, pages, highest_32bit_address).failed());
      // The second call halts before push_back. Hence one address is noted although two
      // allocations exist.
      handed.push_back(efi_hand_to_kernel(handed_pages::initrd, pages).start);
    }
  });
  EXPECT_EQ(result, outcome::halted);
  EXPECT_EQ(handed.size(), 1);
  EXPECT_EQ(fw.pages.size(), 2);
}

TEST_P(road, the_seed_places_the_kernel_unless_something_forbids_it) {
  // The lowest place that is ever chosen, and the highest virtual base.
  const uint64_t first = 16 * mib, top_base = 1 * gib - 4 * mib;
  const uint64_t last =
      (GetParam() == 64 ? high_ram + high_ram_size : 512 * mib) - tiny_kernel::footprint;
  const std::string off = " - disabling physical KASLR",
                    seen = " detected on the kernel command line" + off;
  // The low half of the seed chooses the physical address and the high half the virtual one:
  // 0x00000000ffffffff gives the last place and the lowest base. Options that limit memory pin
  // only the physical address, even behind "--", and must match a whole name, so "iomem=" is not
  // "mem=". The vendor must match exactly too and the revision be 0x20000 or lower. That check
  // comes first and hides the message about "mem=".
  const struct {
    std::string options;
    uint64_t physical, virtual_base;
    lines messages = {};
    uint64_t seed = UINT64_MAX;
    const char16_t* vendor = u"American Megatrends";
    uint32_t revision = 0x2001f;
  } cases[] = {
      {"", last, top_base},
      {"", last, 16 * mib, {}, 0x00000000ffffffff},
      {"", first, top_base, {}, 0xffffffff00000000},
      {"nokaslr mem=1G", first, 16 * mib},
      {"mem=1G", first, top_base, {"mem=" + seen}},
      {"hugepages=1\tmemmap=x", first, top_base, {"memmap=" + seen}},
      {"efi=debug -- hugepages=1", first, top_base, {"hugepages=" + seen}},
      {"iomem=relaxed", last, top_base},
      {"iomem=relaxed mem=512M", first, top_base, {"mem=" + seen}},
      {"mem=1G",
       first,
       top_base,
       {"DEBUG: AMI firmware v2.0 or older detected" + off},
       UINT64_MAX,
       u"American Megatrends",
       0x20000},
      {"", last, top_base, {}, UINT64_MAX, u"American Megatrends Inc.", 0x20000},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(GetParam());
    fw.set_vendor(test.vendor, test.revision);
    random_generator generator(fw);
    // The road mixes the firmware's number with this same value by exclusive or. Mixing it in
    // beforehand cancels it out, and the road works with test.seed itself.
    fw.before["GetRNG"] = [&] { generator.value = test.seed ^ kaslr_random_u64("EFI"); };
    ASSERT_EQ(fw.hand_over(test.options + " efi=debug"), outcome::entered_kernel);
    EXPECT_EQ(kernel_address(fw), test.physical);
    EXPECT_EQ(virtual_base_of_kernel_at(kernel_address(fw)), test.virtual_base);
    EXPECT_EQ(fw.messages(), test.messages);
    // The flag tells the kernel that its place was randomised. It stays set when only the physical
    // part is disabled, and just "nokaslr" leaves it out.
    EXPECT_EQ(fw.kernel_record().load_header.header_flags,
              test.options.starts_with("nokaslr") ? 0 : 2);
  }
}

ON_BOTH_WIDTHS(protection);

TEST_P(protection, the_attribute_protocol_comes_first_and_gets_both_text_ranges) {
  firmware fw(GetParam());
  memory_attributes attributes(fw);
  dxe_services dxe(fw);
  ASSERT_EQ(fw.hand_over("nokaslr"), outcome::entered_kernel);
  // 20000 is read-only and 4000 is no-execute. Read-only is set before no-execute is cleared, so
  // that the text is never writable and executable at once.
  EXPECT_EQ(attributes.changes, (lines{"set 1000000+1000 20000", "clear 1000000+1000 4000",
                                       "set 1200000+1000 20000", "clear 1200000+1000 4000"}));
  // The DXE services are present as well but must stay unused.
  EXPECT_EQ(dxe.changes, lines{});
}

// Text goes back to the firmware writable and not executable, or, when the firmware refuses, not at
// all.
TEST_P(protection, a_failed_boot_gives_the_text_back_writable_or_keeps_it) {
  // Refused calls are not among the changes. When the second clear fails, the second text is
  // already read-only, so both texts are undone: no-execute first, then writable. With 0 each
  // clear fails, the text stays read-only, and its pages must not go back to the firmware.
  const struct {
    size_t failing_clear;
    lines changes;
    std::set<uint64_t> kept;
  } cases[] = {
      {2,
       {"set 1000000+1000 20000", "clear 1000000+1000 4000", "set 1200000+1000 20000",
        "set 1000000+1000 4000", "clear 1000000+1000 20000", "set 1200000+1000 4000",
        "clear 1200000+1000 20000"},
       {}},
      {0, {"set 1000000+1000 20000", "set 1000000+1000 4000"}, {16 * mib}},
  };
  for (const auto& test : cases) {
    firmware fw(GetParam());
    memory_attributes attributes(fw);
    fw.fail("ClearMemoryAttributes", efi::device_error, test.failing_clear);
    ASSERT_EQ(fw.hand_over("nokaslr"), outcome::halted);
    EXPECT_EQ(attributes.changes, test.changes);
    std::set<uint64_t> kept;
    // Pages are listed by their start, and 16 MiB is where the kernel was put.
    for (const auto& entry : fw.pages) kept.insert(entry.first);
    EXPECT_EQ(kept, test.kept);
  }
}

// A kernel whose last code ends at the end of its footprint: that code goes back writable too.
TEST_P(protection, a_failed_boot_gives_back_text_that_ends_with_the_kernels_pages) {
  tiny_kernel kernel;
  // The last page of the footprint: 0x15ff000 + 0x1000 is the end of the kernel's pages. A
  // comparison that left out a range ending there would give it back read-only.
  kernel.exec_tail = {tiny_kernel::footprint - page_size, page_size};
  carry(kernel);
  firmware fw(GetParam());
  memory_attributes attributes(fw);
  // The unaccepted memory needs a table, and its installation fails after the text has been
  // protected.
  fw.memory_map.push_back({memory::unaccepted, 4 * gib, 1 * gib});
  fw.fail("InstallConfigurationTable");
  EXPECT_EQ(fw.hand_over("nokaslr"), outcome::halted);
  // Restores the usual payload for the tests that follow.
  carry();
  EXPECT_EQ(attributes.changes,
            (lines{"set 1000000+1000 20000", "clear 1000000+1000 4000", "set 15ff000+1000 20000",
                   "clear 15ff000+1000 4000", "set 1000000+1000 4000", "clear 1000000+1000 20000",
                   "set 15ff000+1000 4000", "clear 15ff000+1000 20000"}));
  EXPECT_TRUE(fw.pages.empty());
}

// Each range made read-only is kept for a failed boot to make writable again: one more than the
// road protects would be lost, and the boot stops at it.
TEST_P(protection, halts_at_more_read_only_ranges_than_the_road_protects) {
  firmware fw(GetParam());
  memory_attributes attributes(fw);
  int protected_ranges = 0;
  const outcome result = fw.run([&] {
    efi_protection_find_services();
    // The fourth call halts before its increment, so three are counted. Neighbouring ranges are
    // kept apart and each takes a place of its own.
    for (const uint64_t start : {0x500000000, 0x500001000, 0x500002000, 0x500003000}) {
      efi_memory_range_protect(start, page_size);
      ++protected_ranges;
    }
  });
  EXPECT_EQ(result, outcome::halted);
  EXPECT_EQ(protected_ranges, 3);
}

// Pages that go back make writable what was protected inside them, up to their very ends, and
// nothing of their neighbours.
TEST_P(protection, a_release_unprotects_just_what_lies_inside_the_pages) {
  // The first case releases the middle page of three, and both neighbours touch it without being
  // changed. In the second the last range ends exactly where the pages end and still counts.
  const struct {
    memory_region pages;
    lines changes;
  } cases[] = {
      {{0x500001000, 0x1000}, {"set 500001000+1000 4000", "clear 500001000+1000 20000"}},
      {{0x500000000, 0x2000},
       {"set 500000000+1000 4000", "clear 500000000+1000 20000", "set 500001000+1000 4000",
        "clear 500001000+1000 20000"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(GetParam());
    memory_attributes attributes(fw);
    fw.run([&] {
      efi_protection_find_services();
      for (const uint64_t start : {0x500000000, 0x500001000, 0x500002000}) {
        efi_memory_range_protect(start, page_size);
      }
      // Drops the changes made by protecting, so that only those of the release are compared.
      attributes.changes.clear();
      EXPECT_TRUE(efi_memory_range_release(test.pages));
    });
    EXPECT_EQ(attributes.changes, test.changes);
  }
}

TEST_P(protection, covers_whole_pages_and_nothing_for_an_empty_range) {
  firmware fw(GetParam());
  memory_attributes attributes(fw);
  fw.run([] {
    efi_protection_find_services();
    // 0x500001234 to 0x500002234 touches two pages, so the start is rounded down and the end up.
    // An empty range must not be rounded to a whole page, even from an address inside one.
    efi_memory_range_protect(0x500001234, 0x1000);
    efi_memory_range_protect(0x1234, 0);
  });
  EXPECT_EQ(attributes.changes, (lines{"set 500001000+2000 20000", "clear 500001000+2000 4000"}));
}

TEST_P(protection, the_dxe_services_unprotect_only_protected_ram) {
  firmware fw(GetParam());
  dxe_services dxe(fw);
  // The range becomes 0x100001000 to 0x100007000. The first and the last space are RAM with a
  // protection and are changed only where they overlap it. The second has no protection to lift,
  // and the third is not RAM.
  dxe.spaces = {{5, 0x100000000, 0x3000, memory::xp},
                {2, 0x100003000, 0x1000, memory::wb},
                {3, 0x100004000, 0x1000, memory::xp},
                {2, 0x100005000, 0x9000, memory::ro}};
  fw.run([&] {
    efi_protection_find_services();
    EXPECT_FALSE(efi_memory_range_protect(0x100001234, 0x5000).failed());
    fw.fail("SetMemorySpaceAttributes");
    // A refusal costs one warning, for the first stretch. The second stretch is not tried, and the
    // call still reports no failure, as the boot can go on.
    EXPECT_FALSE(efi_memory_range_protect(0x100001234, 0x5000).failed());
  });
  EXPECT_EQ(dxe.changes, (lines{"set 100001000+2000 8", "set 100005000+2000 8"}));
  EXPECT_EQ(
      fw.messages(),
      lines{"WARNING: Unable to unprotect memory range [100001000,100003000]: 8000000000000007"});
}

TEST_P(protection, a_dxe_table_with_a_wrong_signature_is_ignored) {
  firmware fw(GetParam());
  dxe_services dxe(fw);
  // One wrong letter is enough. The boot goes on without the services and protects nothing.
  put_bytes(dxe.table, "DXE_SERF");
  ASSERT_EQ(fw.hand_over(""), outcome::entered_kernel);
  EXPECT_EQ(fw.messages(), lines{"WARNING: Ignoring DXE services table: invalid signature"});
  EXPECT_EQ(dxe.changes, lines{});
}

TEST(paging, switches_only_when_it_must_and_can) {
  // The result says which top table the switch gets: a new one above the old, the present level 4
  // table itself, or a copy of it.
  enum result { none, new_level5, level4, copy_of_level4 };
  // A switch needs a 64-bit firmware, a capable processor and a number of levels other than the
  // wanted one. Going down to four levels uses the level 4 table where it is at 0x100000, but a
  // copy when it lies in high RAM, out of reach for the 32-bit code that loads it.
  const struct {
    int width;
    bool capable;
    int levels;
    const char* options;
    result expected;
    uint64_t level4_address = 0x100000;
  } cases[] = {
      {64, true, 4, "", new_level5, high_ram},
      {64, true, 5, "no5lvl", level4},
      {64, true, 5, "no5lvl", copy_of_level4, high_ram},
      {64, true, 4, "no5lvl", none},
      {64, true, 5, "", none},
      {64, false, 4, "", none},
      {32, true, 4, "", none},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(test.width);
    memory_attributes attributes(fw);
    if (test.capable) offer_five_level_paging(fw.pc);
    const std::string level4_table(page_size, '4');
    put_bytes(test.level4_address, level4_table);
    // Marked as in use, so that no allocation lands on the tables.
    fw.memory_map[2].type = memory::boot_data;  // The high RAM holds page tables.
    // The low bits are flags, which the road has to mask off to get the address.
    fw.pc.cr3 = test.level4_address | 0x18;
    if (test.levels == 5) {
      fw.pc.cr4 = bit(12);
      // With five levels the level 4 table is found through the first entry of the top table. Its
      // flags lie at both ends, bit 63 and 0x63, and must not get into the address.
      store(fw.pc.cr3 = 0x101000, test.level4_address | bit(63) | 0x63);
    }

    uint64_t code = 0, top = 0;
    // Runs when the road calls the switch code. It notes the code's address and the top table it
    // was given, for the checks after the boot.
    fw.pc.on_call_code = [&](uint64_t address, uint64_t argument) {
      EXPECT_TRUE(fw.boot_services_left && !fw.pc.interrupts);
      // The descriptors are an empty one, 32-bit code and 64-bit code, since paging must be off
      // while the number of levels changes.
      EXPECT_EQ(bytes_at(fw.pc.gdt.base, fw.pc.gdt.limit + 1),
                le(0, 8) + le(0x00cf9b000000ffff, 8) + le(0x00af9b000000ffff, 8));
      code = address, top = argument;
    };
    ASSERT_EQ(fw.hand_over(test.options), outcome::entered_kernel);
    // The kernel's pages and those for the switch. The latter are allocated on each capable 64-bit
    // machine, whether or not a switch follows.
    EXPECT_EQ(fw.pages.size(), test.capable && test.width == 64 ? 2 : 1);
    EXPECT_EQ(fw.pc.interrupts, test.width == 64 && test.expected == none);
    EXPECT_EQ(fw.data_segments_cleared, test.expected != none);
    // The code is called exactly when a switch is expected.
    ASSERT_EQ(code == 0, test.expected == none);
    if (test.expected == none) continue;

    // The code's page is made read-only and executable before anything else.
    EXPECT_LE(fw.pages.at(code).end(), 4 * gib);
    char page[32];
    std::snprintf(page, sizeof(page), "%lx+1000 ", code);
    // The next check copies two entries, so they have to exist.
    ASSERT_GE(attributes.changes.size(), 2);
    EXPECT_EQ(lines(attributes.changes.begin(), attributes.changes.begin() + 2),
              (lines{"set " + std::string(page) + "20000", "clear " + std::string(page) + "4000"}));
    // The template holds an absolute address that must be adjusted to where the code was copied.
    // It has to point into the 0x66 bytes of code. The difference is unsigned, so an address
    // before the code would fail as well.
    EXPECT_LT(load<uint32_t>(code + level_switch_template.fixup_offset) - code, 0x66);
    // The rest of the page is filled with 0x90, with nothing left over from earlier use.
    EXPECT_EQ(bytes_at(code + 0x66, page_size - 0x66), std::string(page_size - 0x66, '\x90'));
    // A new table or a copy takes the page right after the code.
    EXPECT_EQ(top, test.expected == level4 ? test.level4_address : code + page_size);
    // A new top table has a single entry, which leads to the old level 4 table, so each address
    // below stays mapped as before. In the other cases the contents must equal that table.
    EXPECT_EQ(bytes_at(top, page_size),
              test.expected == new_level5
                  ? le(test.level4_address | 0x67, 8) + std::string(page_size - 8, '\0')
                  : level4_table);
  }
}

}  // namespace
}  // namespace boot::sim
