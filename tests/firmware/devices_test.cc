// PCI devices, and what Apple's firmware offers.

#include "firmware/smbios.h"
#include "firmware/widths.h"

namespace boot::sim {
namespace {

constexpr uint32_t rom_node = 3, properties_node = 5;
// The base class is in the high byte, the subclass in the low one.
constexpr uint16_t network = 0x0200, vga = 0x0300, other_display = 0x0380, bridge = 0x0604;

ON_BOTH_WIDTHS(pci);

TEST_P(pci, option_roms_of_up_to_16_mib_follow_the_loaders_nodes) {
  firmware fw(GetParam());
  const std::string largest(16 * mib, 'L');
  // The sizes sit at the limits: 1 byte and 16 MiB pass, one byte more does not. A ROM without an
  // image or with size 0 makes no node.
  pci_function tiny(fw, 1, network), too_large(fw, 2, network), absent(fw, 3, network),
      empty(fw, 4, network), large(fw, 5, network);
  tiny.set_rom("t", 1);
  too_large.set_rom("x", 16 * mib + 1);
  absent.set_rom("", 512);
  empty.set_rom("x", 0);
  large.set_rom(largest, 16 * mib);
  const uint64_t loaders_node = fw.place(le(0, 8) + le(99, 4) + le(0, 4));
  // The new nodes go behind the loader's own, so the head of the list must not change.
  fw.pc.record().load_header.boot_data_list = loaders_node;
  ASSERT_EQ(fw.hand_over(""), outcome::entered_kernel);

  // The device number is written with 6 bytes, which fills the node up to offset 8, where the
  // ROM's length starts.
  const auto node = [](uint8_t bus, const std::string& rom) {
    return le(pci_function::vendor, 2) + le(0x1000 + bus, 6) + le(rom.size(), 8) +
           le(pci_function::segment, 8) + le(bus, 8) + le(pci_function::slot, 8) +
           le(pci_function::function, 8) + rom;
  };
  EXPECT_EQ(+fw.kernel_record().load_header.boot_data_list, loaders_node);
  // EXPECT_TRUE keeps the 16 MiB strings out of the message on failure.
  EXPECT_TRUE(nodes_of(fw.kernel_record(), rom_node) == (lines{node(1, "t"), node(5, largest)}));
}

TEST_P(pci, bus_mastering_ends_at_the_bridges_when_asked) {
  for (const bool asked : {true, false}) {
    firmware fw(GetParam());
    // The bridges differ in their command register: 7 has the bus master bit, value 4, and 3 lacks
    // it. One write is therefore expected, 7 & ~4 = 3. The device on bus 0 and the VGA screen stay
    // connected.
    pci_function open_bridge(fw, 0, bridge), closed_bridge(fw, 0, bridge, 3),
        on_root(fw, 0, network), behind(fw, 2, network), screen(fw, 2, vga),
        accelerator(fw, 2, other_display);
    ASSERT_EQ(fw.hand_over(asked ? "efi=disable_early_pci_dma" : ""), outcome::entered_kernel);
    EXPECT_EQ(fw.disconnected,
              (asked ? std::vector{behind.handle, accelerator.handle} : std::vector<uint64_t>{}));
    EXPECT_EQ(open_bridge.config[4], asked ? 3 : 7);
    EXPECT_EQ(fw.count("Pci.Write"), asked);
  }
}

ON_BOTH_WIDTHS(apple);

// A first call learns the length and a second one fetches the blob, so one case fails the second.
// In the last case the blob grows during three calls, and the loader has to ask again until the
// length holds.
TEST_P(apple, properties_become_a_node) {
  const struct {
    const char16_t* vendor;
    uint32_t version;
    void (*prepare)(firmware& fw, apple_properties& properties);
    lines nodes, messages = {};
  } cases[] = {
      {u"Apple", 0x10000, nullptr, {"properties"}},
      {u"Apple Inc.", 0x10000, nullptr, {}},
      {u"Apple", 0x10001, nullptr, {}, {"ERROR: Unsupported properties proto version"}},
      {u"Apple", 0x10000, [](firmware&, auto& properties) { properties.blob = ""; }, {}},
      {u"Apple",
       0x10000,
       [](firmware& fw, auto&) { fw.fail("GetProperties", efi::device_error, 2); },
       {}},
      {u"Apple",
       0x10000,
       [](firmware& fw, auto& properties) {
         fw.before["GetProperties"] = [&] {
           properties.blob += fw.count("GetProperties") <= 3 ? "+" : "";
         };
       },
       {"properties+++"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(GetParam());
    fw.set_vendor(test.vendor);
    apple_properties properties(fw, test.version);
    if (test.prepare) test.prepare(fw, properties);
    ASSERT_EQ(fw.hand_over(""), outcome::entered_kernel);
    EXPECT_EQ(nodes_of(fw.kernel_record(), properties_node), test.nodes);
    // A buffer left over after a failure would raise this count.
    EXPECT_EQ(fw.pools.size(), 1 + test.nodes.size()) << "the memory map and the node";
    EXPECT_EQ(fw.messages(), test.messages);
  }
}

std::string model(const std::string& name) { return smbios_structure(1, {"Maker", name}); }

// From version 2 on, both strings are told; version 1 gets the system version alone, and 0
// nothing. The value bit(32) would read as 0 if it were cut to 32 bits. Names must match in full:
// a trailing space or a missing last digit is enough to be told nothing.
TEST_P(apple, listed_models_are_told_their_own_system_on_64bit_firmware) {
  const lines both{"vendor Apple Inc.", "version Mac OS X 10.9"};
  const struct {
    const char* name;
    uint64_t version;
    lines told;
  } cases[] = {
      {"MacBookPro11,3", 2, both},      {"MacBookPro16,4", bit(32), both},
      {"MacBookPro15,1", 1, {both[1]}}, {"MacBookPro15,1", 0, {}},
      {"MacBookPro15,1 ", 2, {}},       {"MacBookPro15,", 2, {}},
  };
  for (const auto& test : cases) {
    firmware fw(GetParam());
    fw.set_vendor(u"Apple");
    apple_set_os set_os(fw, test.version);
    add_smbios_protocol(fw, model(test.name));
    add_smbios_table(fw, model("MacBookPro11,5"));  // The protocol comes first.
    ASSERT_EQ(fw.hand_over(""), outcome::entered_kernel);
    EXPECT_EQ(set_os.told, GetParam() == 64 ? test.told : lines{}) << test.name;
  }
}

// The walk passes structures of other types, stops at type 127 and must not run past the end when
// a terminator is missing. In the entry point, bytes 0x04 and 0x15 are checksums. Changing 0x15 by
// 1 and 0x04 by -1 keeps the whole sum while the inner one fails; the last two cases keep both
// sums but damage an anchor.
TEST(smbios, without_the_protocol_a_sound_table_names_the_model) {
  const std::string listed = model("MacBookPro13,3"), bios = smbios_structure(0, {"a", "b"});
  const struct {
    std::string structures;
    bool found;
    std::map<int, int> entry_point_changes = {};
  } cases[] = {
      {bios + smbios_structure(2, {}) + listed, true},
      {bios + smbios_structure(127, {}) + listed, false},
      {bios.substr(0, bios.size() - 1), false},
      {smbios_structure(1, {"MacBookPro13,3"}), false},
      {smbios_structure(1, {}), false},
      {listed, false, {{0x04, 1}}},
      {listed, false, {{0x15, 1}, {0x04, -1}}},
      {listed, false, {{0x01, 1}, {0x04, -1}}},
      {listed, false, {{0x11, 1}, {0x15, -1}}},
  };
  for (const auto& test : cases) {
    firmware fw(64);
    fw.set_vendor(u"Apple");
    apple_set_os set_os(fw, 1);
    auto* entry_point = at<uint8_t>(add_smbios_table(fw, test.structures));
    for (const auto& [index, change] : test.entry_point_changes) entry_point[index] += change;
    ASSERT_EQ(fw.hand_over(""), outcome::entered_kernel);
    // Version 1 is told one thing, so the size is 1 or 0.
    EXPECT_EQ(set_os.told.size(), test.found) << &test - cases;
  }
}

TEST(smbios, strings_count_from_one) {
  const std::string two = smbios_structure(1, {"a", "b"}), none = smbios_structure(1, {});
  // The result points into the structure, so `two` and `none` must outlive the comparisons.
  const auto string_of = [](const std::string& structure, uint8_t number) {
    return efi_smbios_string(*at<smbios_record>(address_of(structure.data())), number);
  };
  // Number 0 gives the first string as well, and a number past the last gives null.
  EXPECT_STREQ(string_of(two, 0), "a");
  EXPECT_STREQ(string_of(two, 2), "b");
  EXPECT_STREQ(string_of(two, 3), nullptr);
  EXPECT_STREQ(string_of(two, 255), nullptr);
  EXPECT_STREQ(string_of(none, 2), nullptr);
}

}  // namespace
}  // namespace boot::sim
