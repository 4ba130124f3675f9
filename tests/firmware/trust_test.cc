// Measurement, the event log, the random seed and the Secure Boot state.

#include "firmware/event_log.h"
#include "firmware/seed.h"
#include "firmware/widths.h"

namespace boot::sim {
namespace {

// The leading size counts the whole event: 4 bytes for itself, a header of 14 (that 14, the
// version, the index and the type), 8 for the id and the text's length, then the text with its
// final zero. "Quarn initrd" has 12 characters, so its size is 26 + 13 = 39.
std::string tagged_event(uint32_t index, uint32_t id, const std::string& text) {
  return le(26 + text.size() + 1, 4) + le(14, 4) + le(1, 2) + le(index, 4) + le(6, 4) + le(id, 4) +
         le(text.size() + 1, 4) + text + '\0';
}

ON_BOTH_WIDTHS(measuring);

// The guest's device is present in both rounds, so the first round shows that a TPM takes
// precedence and the second that the guest's register is the fallback.
TEST_P(measuring, goes_to_the_tpm_or_else_to_the_guests_register) {
  for (const bool has_tpm : {true, false}) {
    firmware fw(GetParam());
    measurement guest(fw, measurement::confidential);
    std::optional<measurement> tpm;
    if (has_tpm) tpm.emplace(fw, measurement::tpm);
    offered_initrd offer(fw, "the initrd");
    ASSERT_EQ(fw.start(u"efi=debug"), outcome::entered_kernel);

    // The TPM counts in PCRs while the guest has its own register numbers, so the same event
    // differs in its index. The message below names PCR 9 either way.
    const uint32_t index = has_tpm ? 9 : measurement::register_of_pcr_9;
    EXPECT_EQ(
        (has_tpm ? *tpm : guest).events,
        (std::vector<measurement::event>{
            {tagged_event(index, 0x8f3b22ed, "LOADED_IMAGE::LoadOptions"), utf16(u"efi=debug")},
            {tagged_event(index, 0x8f3b22ec, "Quarn initrd"), "the initrd"}}));
    // With a TPM present nothing may reach the guest's device as well.
    EXPECT_EQ(guest.events.empty(), has_tpm);
    EXPECT_EQ(fw.messages().back(), "Measured initrd data into PCR 9");
  }
}

// Each case gives the log in the device and the final events, then says how many log entries must
// be copied and how many bytes of final events must be counted.
TEST_P(measuring, the_log_is_copied_up_to_the_end_of_its_last_entry) {
  using enum measurement::kind;
  const std::string head = measurement::spec_id_event(), one = measurement::agile_event("one"),
                    two = measurement::agile_event("second"),
                    odd = measurement::agile_event("odd", 0x0c),
                    old = measurement::sha1_event(6, "old");
  // Takes the entry by value, so the shared samples stay intact for the other cases.
  const auto changed = [](std::string entry, size_t index, char value) {
    return entry[index] = value, entry;
  };
  // Byte 4 starts the event type in the TCG layout. With an empty event this gives an entry with
  // neither type nor data, at which sizing stops.
  const std::string blank = changed(measurement::agile_event(""), 4, 0);
  // Agile entries are sized with the help of the header in the first entry. The last four cases
  // each spoil one byte of it, at 0, 4, 27 or 47, so that just this one entry is copied and no
  // final event is counted.
  const struct {
    measurement::kind protocol;
    uint32_t format;
    lines log, final_events;
    size_t copied;  // Entries.
    // In bytes, up to the first final event that cannot be sized: {one, odd, one} counts just the
    // first one. A log of format 1 counts none.
    size_t final_size;
  } cases[] = {
      {tpm, 2, {head, one, two}, {one, two, one}, 3, 2 * one.size() + two.size()},
      {confidential, 2, {head, one}, {two}, 2, two.size()},
      {tpm, 2, {head, one}, {one, odd, one}, 2, one.size()},
      {tpm, 1, {old, old}, {one}, 2, 0},
      {tpm, 2, {}, {}, 0, 0},
      // The last entry cannot be sized.
      {tpm, 2, {head, one, changed(two, 8, 1)}, {}, 2, 0},
      {tpm, 2, {head, one, blank}, {}, 2, 0},
      {tpm, 2, {changed(head, 0, 1), one}, {one}, 1, 0},
      {tpm, 2, {changed(head, 4, 4), one}, {one}, 1, 0},
      {tpm, 2, {changed(head, 27, 1), one}, {one}, 1, 0},
      {tpm, 2, {changed(head, 47, '!'), one}, {one}, 1, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(GetParam());
    measurement device(fw, test.protocol);
    device.logs[test.format] = test.log;
    device.set_final_events(test.final_events);
    // Runs the publishing step by itself, without the rest of the boot.
    fw.run(efi_tpm_log_publish);

    std::string log;
    for (size_t i = 0; i < test.copied; ++i) log += test.log[i];
    // Throws if no table was installed or if its pool was freed again, so a missing table ends the
    // test here. Even an empty log must produce a table.
    const descriptor table = fw.pools.at(fw.table(tables::event_log));
    EXPECT_EQ(table.type, memory::acpi_reclaim);
    // The comparison covers the whole allocation: 9 bytes of header, the log and three zero bytes.
    // An empty log therefore takes 12 bytes.
    EXPECT_EQ(bytes_at(table.start, table.size),
              le(log.size(), 4) + le(test.final_size, 4) + le(test.format, 1) + log + le(0, 3));
  }
}

// A firmware may succeed and still name no log, which is then no log.
TEST_P(measuring, a_log_is_where_the_firmware_says) {
  using enum measurement::kind;
  const std::string old = measurement::sha1_event(6, "old");
  const struct {
    measurement::kind protocol;
    bool offers_tcg_1_2;
    bool published;
  } cases[] = {{tpm, true, true}, {tpm, false, false}, {confidential, true, false}};
  for (const auto& [protocol, offers_tcg_1_2, published] : cases) {
    firmware fw(GetParam());
    measurement device(fw, protocol);
    // Format 2 is answered with success but without an address. The older format is then a
    // fallback for the TPM, and not for the confidential guest.
    device.unplaced_logs = {2};
    if (offers_tcg_1_2) device.logs[1] = {old, old};
    fw.run(efi_tpm_log_publish);
    const uint64_t table = fw.table(tables::event_log);
    const std::string expected =
        published ? le(2 * old.size(), 4) + le(0, 4) + le(1, 1) + old + old + le(0, 3) : "";
    // Without a table the expected text is empty, and bytes_at does not touch address 0 for a size
    // of 0.
    EXPECT_EQ(bytes_at(table, expected.size()), expected);
    // A pool that remains although nothing was published would be a leak.
    EXPECT_EQ(fw.pools.size(), published ? 1 : 0);
  }
}

ON_BOTH_WIDTHS(seed);

TEST_P(seed, joins_its_three_sources_and_wipes_what_it_drops) {
  // Each source has its own letter, so the result shows which ones were joined and in which order.
  // 512 bytes is the most that an earlier seed may have: the case with one more drops it.
  const std::string random(32, 'R'), saved(64, 'V'), earlier(512, 'P');
  const lines no_seed{"WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable",
                      "WARNING: Retaining bootloader-supplied seed only"};
  // If the variable cannot be deleted, its bytes must not be used, since the next boot would find
  // the same ones again. If the new table cannot be installed, the earlier one must stay in place.
  const struct {
    bool generator;
    std::string variable, previous, expected;
    // No service has this name, so by default no call fails.
    const char* failing = "nothing";
    lines messages = {};
  } cases[] = {
      {true, "", "", random},
      {true, saved, earlier, random + saved + earlier},
      {false, saved, "P", saved + "P"},
      {true, "", earlier + "P", random},
      {false, "", "P", "P"},
      {true, saved, "P", saved + "P", "GetRNG"},
      {true, saved, "P", random + "P", "SetVariable"},
      {false, saved, "P", "P", "SetVariable", no_seed},
      {true, saved, "P", "P", "InstallConfigurationTable", no_seed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(GetParam());
    std::optional<random_generator> generator;
    if (test.generator) generator.emplace(fw);
    if (!test.variable.empty()) fw.variables[u"RandomSeed"] = {tables::seed, test.variable};
    // Installed directly and not through the service, so it works even in the case where
    // InstallConfigurationTable is to fail.
    if (!test.previous.empty()) {
      fw.install_table(tables::seed, fw.place_pool(le(test.previous.size(), 4) + test.previous,
                                                   memory::acpi_reclaim));
    }
    fw.fail(test.failing);
    fw.run(efi_seed_table_update);

    const descriptor table = fw.pools.at(fw.table(tables::seed));
    const std::string contents = bytes_at(table.start, table.size);
    EXPECT_EQ(table.type, memory::acpi_reclaim);
    // Only the beginning is compared, because the pool may have room for a source that was
    // dropped.
    EXPECT_THAT(contents, testing::StartsWith(le(test.expected.size(), 4) + test.expected));
    // Bytes of a dropped variable must not linger in the pool behind the seed.
    EXPECT_EQ(contents.find('V', 4 + test.expected.size()), contents.npos);
    EXPECT_EQ(fw.messages(), test.messages);
    // The variable is deleted before the table is installed, so it is gone even when the
    // installation fails.
    EXPECT_EQ(fw.variables.empty(), test.failing != std::string("SetVariable"));
    // An earlier seed of more than 512 bytes is left alone, pool included. Otherwise either the
    // old or the new pool has been freed.
    EXPECT_EQ(fw.pools.size(), test.previous.size() > 512 ? 2 : 1);
    // These are the contents at the time of FreePool. The first four bytes are the length, which
    // is no secret and may remain.
    for (const auto& [address, left] : fw.freed_pools) {
      EXPECT_EQ(left.find_first_not_of('\0', 4), left.npos);
    }
  }
}

// All ones is the largest size that the firmware can report. No pool can hold that much.
TEST_P(seed, a_variable_of_any_size_is_only_asked_for) {
  for (const bool generator : {false, true}) {
    firmware fw(GetParam());
    std::optional<random_generator> rng;
    if (generator) rng.emplace(fw);
    const uint64_t largest = GetParam() == 64 ? UINT64_MAX : UINT32_MAX;
    // The fourth member is the size that GetVariable claims, whatever the value holds.
    fw.variables[u"RandomSeed"] = {tables::seed, "saved", 0, largest - 1};
    fw.run(efi_seed_table_update);
    EXPECT_EQ(fw.messages(), lines{"WARNING: Failed to allocate memory for RNG seed."});
    EXPECT_EQ(fw.table(tables::seed), 0);
    // One call asks for the size. A second one would mean that the code tried to read without a
    // buffer.
    EXPECT_EQ(fw.count("GetVariable"), 1);
    EXPECT_TRUE(fw.pools.empty() && fw.variables.contains(u"RandomSeed"));
  }
}

// A variable store that says it has read more than the room it was given is not believed.
TEST_P(seed, a_variable_is_never_counted_beyond_its_room) {
  firmware fw(GetParam());
  random_generator generator(fw);
  // The last member is the size reported after a successful read: 105 for a value of 5 bytes.
  fw.variables[u"RandomSeed"] = {tables::seed, "saved", 0, 0, 5 + 100};
  fw.install_table(tables::seed, fw.place_pool(le(1, 4) + "P", memory::acpi_reclaim));
  fw.run(efi_seed_table_update);

  const descriptor table = fw.pools.at(fw.table(tables::seed));
  const std::string contents = bytes_at(table.start, table.size);
  // The length is 32 random bytes plus the one earlier byte, so the variable adds nothing.
  EXPECT_THAT(contents, testing::StartsWith(le(33, 4) + std::string(32, 'R') + "P"));
  // The "P" lands where the dropped variable began and covers its "s". Without wiping, "aved"
  // would still stand behind it.
  EXPECT_EQ(contents.find("aved"), contents.npos);
  EXPECT_TRUE(fw.messages().empty());
  EXPECT_TRUE(fw.variables.contains(u"RandomSeed"));
}

TEST_P(seed, takes_the_default_algorithm_only_when_there_is_no_raw_one) {
  for (const auto& [answer, delivered] : {std::pair{efi::success, lines{"raw"}},
                                          {efi::unsupported, {"default"}},
                                          {efi::device_error, {}}}) {
    firmware fw(GetParam());
    random_generator generator(fw);
    // Affects the first call alone. An injected success lets that call through, and a failed call
    // does not reach the generator's list of algorithms.
    fw.fail("GetRNG", answer, 1);
    fw.run(efi_seed_table_update);
    EXPECT_EQ(generator.algorithms, delivered);
    EXPECT_EQ(fw.table(tables::seed) == 0, delivered.empty());
  }
}

ON_BOTH_WIDTHS(secure_boot_state);

TEST_P(secure_boot_state, follows_three_variables) {
  // Written with le because the literal "\0" would make an empty string instead of one zero byte.
  const variable off{global_variable, le(0, 1)}, on{global_variable, "\1"},
      two{global_variable, "\2"};
  // The third member holds the attributes. In UEFI, 7 is 6 plus the non-volatile bit, and such a
  // variable is ignored here: the loader's wish to switch off counts with 6 and the value 1.
  const std::string loader = "605dab50-e046-4300-abb6-3dd810dd8b23";
  const struct {
    std::map<std::u16string, variable> variables;
    int state;
  } cases[] = {
      {{}, 2},
      {{{u"SecureBoot", off}}, 2},
      {{{u"SecureBoot", on}}, 3},
      {{{u"SecureBoot", two}, {u"SetupMode", two}}, 3},
      {{{u"SecureBoot", on}, {u"SetupMode", on}}, 2},
      {{{u"SecureBoot", on}, {u"MokSBStateRT", {loader, "\1", 6}}}, 2},
      {{{u"SecureBoot", on}, {u"MokSBStateRT", {loader, "\1", 7}}}, 3},
      {{{u"SecureBoot", on}, {u"MokSBStateRT", {loader, "\2", 6}}}, 3},
      {{{u"SecureBoot", {global_variable, "\1\1"}}}, 1},
  };
  // Indexed by the state. No case expects state 0, whose entry just keeps the others in place.
  const lines messages[] = {{},
                            {"ERROR: Could not determine UEFI Secure Boot status."},
                            {},
                            {"UEFI Secure Boot is enabled."}};
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(GetParam());
    fw.variables = test.variables;
    ASSERT_EQ(fw.start(u"efi=debug"), outcome::entered_kernel);
    // 0x1ec is the offset of the secure_boot byte in the Linux boot parameters.
    EXPECT_EQ(load<uint8_t>(fw.pc.kernel_record + 0x1ec), test.state);
    EXPECT_EQ(fw.messages(), messages[test.state]);
  }
}

}  // namespace
}  // namespace boot::sim
