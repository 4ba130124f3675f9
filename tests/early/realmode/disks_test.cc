/*
 * Checks what the disk probe writes into the boot record for the drives given to the simulated
 * BIOS. probe() first starts the machine, which sets up the output, the header copy and the heap,
 * and then runs the probe once. Making a new pc resets the record, so the counts begin at zero in
 * each case.
 */
#include "early/realmode/disks.h"

#include <gmock/gmock.h>

#include "early/realmode/pc.h"

namespace boot::realmode {
namespace {

const boot_record& record = realmode_record;

void probe(sim::pc& pc) {
  pc.start();
  realmode_edd_probe();
}

TEST(disks, options_choose_how_far_the_probe_goes) {
  const std::string progress = "Probing EDD (edd=off to disable)... ok\n";
  // An option must match as a whole, so edd=skipmbrs changes nothing. Of two edd= options the last
  // one decides.
  const struct {
    const char* line;
    int records, signatures;
    std::string output;
  } cases[] = {
      {"", 1, 1, progress},
      {"quiet", 1, 1, ""},
      {"edd=off", 0, 0, ""},
      {"edd=skip", 1, 0, progress},
      {"edd=skipmbr", 1, 0, progress},
      {"edd=skipmbrs", 1, 1, progress},
      {"edd=off edd=on", 1, 1, progress},
  };
  for (const auto& [line, records, signatures, output] : cases) {
    SCOPED_TRACE(line);
    sim::pc pc;
    pc.set_command_line(line);
    pc.disks[0x80] = {};
    probe(pc);
    EXPECT_EQ(record.disk_info_count, records);
    EXPECT_EQ(record.mbr_signature_count, signatures);
    EXPECT_EQ(pc.output(), output);
  }
}

TEST(disks, the_first_six_drives_with_extensions_are_described) {
  sim::pc pc;
  // Drive 0x81 has no extensions and takes no place in the table. The six are 0x80 and 0x82 to
  // 0x86; 0x87 finds the table full.
  for (int drive = 0x80; drive < 0x88; ++drive) pc.disks[drive] = {.extensions = drive != 0x81};
  probe(pc);
  ASSERT_EQ(record.disk_info_count, 6);
  EXPECT_THAT(record.unused_eec, testing::Each(0));

  const disk_info_record& last = record.disk_info[5];
  EXPECT_EQ(last.drive, 0x86);
  EXPECT_EQ(last.extension_version, 0x30);
  EXPECT_EQ(+last.interface_support, 7);
  EXPECT_EQ(+last.legacy_max_cylinder, 0x234);
  EXPECT_EQ(last.legacy_max_head, 15);
  EXPECT_EQ(last.legacy_sectors_per_track, 63);
  EXPECT_EQ(+last.parameters.bytes_per_sector, 512);
}

TEST(disks, each_drive_has_its_own_signature_slot) {
  sim::pc pc;
  pc.disks = {{0x80, {.sector_size = 4096, .signature = 10}},
              {0x81, {.readable = false, .signature = 11}},
              {0x82, {.extensions = false, .signature = 12}},
              {0x83, {.sector_size = 520, .signature = 13}},
              {0x84, {.signature = 14, .mark = 0}},
              {0x85, {.sector_size = 0x8000, .signature = 15}},  // Does not fit.
              {0x86, {.sector_size = 128, .signature = 16}}};    // Ends before the signature.
  probe(pc);
  EXPECT_EQ(record.mbr_signature_count, 4);
  // Slots go by drive number less 0x80, so the failed read of 0x81 leaves a gap. The count is of
  // signatures read, here 4. Drive 0x84 counts although its mark is 0.
  for (int slot = 0; const uint32_t signature : {10, 0, 12, 13, 14, 0, 0, 0}) {
    EXPECT_EQ(+record.mbr_signatures[slot++], signature);
  }
}

TEST(disks, no_sector_is_read_without_a_heap) {
  sim::pc pc;
  // Leaves out setup_heap_valid. A sector needs a heap buffer, a drive's description does not.
  pc.header().header_flags = header_flag::loaded_high;
  pc.disks[0x80] = {};
  probe(pc);
  EXPECT_EQ(record.disk_info_count, 1);
  EXPECT_EQ(record.mbr_signature_count, 0);
}

}  // namespace
}  // namespace boot::realmode
