#include "early/acpi.h"

#include <gmock/gmock.h>

#include "core/efi_guid.h"
#include "sim/acpi.h"

namespace boot {
namespace {

using namespace sim::acpi;

constexpr uint64_t ebda = 0x9fc00, bios_rom = 0xe0000;
constexpr uint64_t ebda_segment_word = 0x40e;

std::vector<uint64_t> immovable_starts() {
  std::vector<uint64_t> starts;
  for (const memory_region region : acpi_srat_immovable_regions()) starts.push_back(region.start);
  return starts;
}

TEST(rsdp, the_bios_scan_takes_the_first_valid_candidate) {
  sim::machine pc;
  EXPECT_EQ(acpi_rsdp_find(), 0);

  put_rsdp(0xffff0 - 32, 0, 0, 0);
  put_rsdp(bios_rom + 8, 0, 0, 0);  // Not aligned.
  put_rsdp(bios_rom + 0x40, 2, 0, 0);
  ++*at<uint8_t>(bios_rom + 0x40 + 33);  // Spoils only the extended checksum.
  put_rsdp(bios_rom + 0x80, 0, 0, 0);
  ++*at<uint8_t>(bios_rom + 0x80 + 9);
  put_rsdp(ebda + 0x3f0, 2, 0, 0);
  EXPECT_EQ(acpi_rsdp_find(), 0xffff0 - 32);

  pc.bios_data[ebda_segment_word] = ebda >> 4;
  EXPECT_EQ(acpi_rsdp_find(), ebda + 0x3f0);

  pc.record().rsdp_address = 0x1234;
  EXPECT_EQ(acpi_rsdp_find(), 0x1234);
}

TEST(rsdp, the_firmware_tables_come_before_the_scan_and_the_newer_first) {
  struct config_table {
    efi_guid guid;
    uint64_t address;
  };
  sim::machine pc;
  put_rsdp(bios_rom, 0, 0, 0);
  const uint64_t system_table = pc.allocate(page_size);
  pc.record().firmware_info.loader_signature = loader_signature::firmware64;
  pc.record().firmware_info.system_table = system_table;
  store(system_table + 0x70, address_of(&(pc.make<std::array<config_table, 2>>() = {{
                                              {"eb9d2d30-2d88-11d3-9a16-0090273fc14d"_guid, 1},
                                              {"8868e871-e4f1-11d3-bc22-0080c73c8881"_guid, 2},
                                          }})));

  for (const auto& [count, expected] : {std::pair{0, bios_rom}, {1, 1}, {2, 2}}) {
    store(system_table + 0x68, count);
    EXPECT_EQ(acpi_rsdp_find(), expected);
  }
}

TEST(rsdp, firmware_without_its_tables_is_fatal) {
  for (const auto& [has_system_table, message] :
       {std::pair{false, "EFI support advertised, but unable to locate system table."},
        {true, "EFI config table not found."}}) {
    sim::machine pc;
    pc.open_console();
    pc.record().firmware_info.loader_signature = loader_signature::firmware32;
    if (has_system_table) pc.record().firmware_info.system_table = pc.allocate(page_size);
    EXPECT_EQ(pc.run(acpi_rsdp_find), sim::outcome::halted);
    EXPECT_THAT(pc.console(), testing::HasSubstr(message));
  }
}

TEST(srat, the_options_and_the_revision_choose_the_table) {
  constexpr uint64_t by_rsdt = 1 * gib, by_xsdt = 2 * gib, by_option = 3 * gib;
  const struct {
    const char* command_line;
    uint8_t revision;
    std::vector<uint64_t> starts;
    const char* warning = "";
  } cases[] = {
      {"", 2, {by_xsdt}},
      {"", 1, {by_rsdt}},
      {"acpi=rsdt", 2, {by_rsdt}},
      {"acpi=off", 2, {}},
      {"acpi=offline", 2, {by_xsdt}},
      {"acpi_rsdp=0x0000000000020000", 2, {by_option}},
      {"acpi_rsdp=0x00000000000020000",
       2,
       {by_xsdt},
       "\n\nacpi_rsdp= value too long; ignoring\n\n"},
      {"acpi_rsdp=20000z", 2, {by_xsdt}},
  };
  for (const auto& [command_line, revision, starts, warning] : cases) {
    SCOPED_TRACE(command_line);
    sim::machine pc;
    pc.open_console();
    pc.set_command_line(command_line);
    const auto srat_at = [](uint64_t start) { return srat({memory_affinity({start, mib})}); };
    pc.record().rsdp_address = put_rsdp(0x10000, revision, root<uint32_t>(srat_at(by_rsdt)),
                                        root<uint64_t>(srat_at(by_xsdt)));
    put_rsdp(0x20000, 0, root<uint32_t>(srat_at(by_option)), 0);
    EXPECT_EQ(immovable_starts(), starts);
    EXPECT_EQ(pc.console(), warning);
  }
}

TEST(srat, only_memory_that_stays_counts_and_a_malformed_table_says_nothing) {
  const structure fixed = memory_affinity({gib, mib});
  const structure processor{0, 4, 0xff, 0xff};
  const struct {
    std::vector<structure> structures;
    size_t count;
  } cases[] = {
      {{processor, memory_affinity({0, mib}, hot_pluggable), memory_affinity({0, 0}), fixed}, 1},
      {{fixed, structure{7, 0, 0, 0}, fixed}, 0},
      {std::vector(2047, fixed), 2047},
      {std::vector(2048, fixed), 0},
  };
  for (const auto& [structures, count] : cases) {
    sim::machine pc;
    install_srat(structures);
    EXPECT_EQ(immovable_starts(), std::vector(count, gib));
  }
}

}  // namespace
}  // namespace boot
