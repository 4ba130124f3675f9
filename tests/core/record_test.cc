// The boot record: its scrub, its chain of nodes and its firmware fields.

#include "core/record.h"

#include <gmock/gmock.h>

#include <span>

#include "core/boot_data.h"
#include "core/efi_tables.h"
#include "core/error.h"
#include "sim/machine.h"

namespace boot {
namespace {

TEST(record, the_scrub_clears_a_marked_record_outside_the_kept_ranges) {
  sim::machine pc;
  const std::span bytes(at<uint8_t>(address_of(&pc.record())), sizeof(boot_record));
  std::ranges::fill(bytes, 0xff);
  pc.record().scrub_marker = 0;
  boot_record_scrub_if_marked(pc.record());
  EXPECT_EQ(std::ranges::count(bytes, 0), 1);

  pc.record().scrub_marker = 1;
  boot_record_scrub_if_marked(pc.record());
  std::vector<size_t> edges;  // Where kept and cleared bytes meet.
  for (size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i] != bytes[i - 1]) edges.push_back(i);
  }
  EXPECT_THAT(edges,
              testing::ElementsAre(0x054, 0x058, 0x070, 0x080, 0x0c0, 0x13c, 0x140, 0x1c0, 0x1eb,
                                   0x1ec, 0x1ed, 0x1f1, 0x26c, 0x290, 0xcd0, 0xd00, 0xeec));
}

TEST(record, nodes_are_appended_and_the_first_of_a_type_counts) {
  sim::machine pc;
  EXPECT_EQ(boot_data_find(pc.record(), boot_data_type::pci_rom), nullptr);
  std::vector<const boot_data_node*> appended, walked;
  for (auto type : {boot_data_type::indirect, boot_data_type::pci_rom, boot_data_type::pci_rom}) {
    auto& node = pc.make<boot_data_node>();
    node.next = 1;
    boot_data_append(pc.record(), node, type, 0);
    appended.push_back(&node);
  }
  for (const boot_data_node& node : boot_data_chain(pc.record())) walked.push_back(&node);
  EXPECT_EQ(walked, appended);
  EXPECT_EQ(boot_data_find(pc.record(), boot_data_type::pci_rom), appended[1]);
}

TEST(record, names_the_configuration_tables_of_either_firmware) {
  constexpr efi_guid wanted = "01020304-0506-0708-090a-0b0c0d0e0f10"_guid;
  const uint8_t wanted_bytes[] = {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
  const struct {
    loader_signature signature;
    uint64_t count_offset, array_offset, stride;
    bool takes_node;
  } cases[] = {{loader_signature::firmware64, 0x68, 0x70, 24, true},
               {loader_signature::firmware32, 0x40, 0x44, 20, false}};

  for (const auto& [signature, count_offset, array_offset, stride, takes_node] : cases) {
    sim::machine pc;
    boot_record& record = pc.record();
    efi_config_tables tables{};
    record.firmware_info.loader_signature = signature;
    EXPECT_EQ(boot_efi_config_tables(record, tables), error::invalid_argument);

    const uint64_t system = pc.allocate(page_size), array = pc.allocate(page_size);
    record.firmware_info.system_table = system;
    store<uint32_t>(system + count_offset, 3);
    store<uint32_t>(system + array_offset, array);
    for (uint32_t i : {1, 2}) {
      std::ranges::copy(wanted_bytes, at<uint8_t>(array + i * stride));
      store<uint32_t>(array + i * stride + 16, 0x1000 * i);
    }
    ASSERT_EQ(boot_efi_config_tables(record, tables), 0);
    EXPECT_EQ(boot_efi_vendor_table(record, tables, wanted), 0x1000);
    EXPECT_EQ(boot_efi_vendor_table(record, {array, 1}, wanted), 0);

    auto& node = pc.make<boot_data_node>(sizeof(firmware_tables_payload));
    node.payload<firmware_tables_payload>()->config_tables = 0x5000;
    boot_data_append(record, node, boot_data_type::firmware_tables, 24);
    ASSERT_EQ(boot_efi_config_tables(record, tables), 0);
    EXPECT_EQ(tables.address, takes_node ? 0x5000 : array);
    EXPECT_EQ(tables.count, 3);

    record.firmware_info.loader_signature = loader_signature{0x35364c45};
    EXPECT_EQ(boot_efi_config_tables(record, tables), error::invalid_argument);
  }
}

}  // namespace
}  // namespace boot
