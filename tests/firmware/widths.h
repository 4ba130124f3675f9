// What all tests of the firmware road share.
#pragma once

#include <gmock/gmock.h>

#include "core/boot_data.h"
#include "core/record.h"
#include "sim/firmware_devices.h"

// Declares a suite whose tests run once for each firmware width, which is their GetParam().
#define ON_BOTH_WIDTHS(suite)                                        \
  using suite = testing::TestWithParam<int>;                         \
  INSTANTIATE_TEST_SUITE_P(firmware, suite, testing::Values(64, 32), \
                           testing::PrintToStringParamName())

namespace boot::sim {

using lines = std::vector<std::string>;

inline constexpr char gave_up[] = "ERROR: efi_stub_entry() failed!";

inline std::string command_line_of(const boot_record& record) {
  return at<char>(command_line_address(record));
}

inline std::string initrd_of(const boot_record& record) {
  return bytes_at(initrd_region(record).start, initrd_region(record).size);
}

// The payloads of the nodes of one type.
inline std::vector<std::string> nodes_of(const boot_record& record, uint32_t type) {
  std::vector<std::string> payloads;
  for (const boot_data_node& node : boot_data_chain(record)) {
    if (node.type == boot_data_type{type}) {
      payloads.push_back(bytes_at(address_of(&node + 1), node.length));
    }
  }
  return payloads;
}

// The record's memory map with its extension.
inline std::vector<descriptor> ram_map_of(const boot_record& record) {
  std::string table = bytes_at(address_of(record.ram_map), 20 * record.ram_map_count);
  for (const std::string& extension : nodes_of(record, 1)) table += extension;
  std::vector<descriptor> entries;
  for (size_t i = 0; i < table.size(); i += 20) {
    const uint64_t entry = address_of(&table[i]);
    entries.push_back(
        {load<uint32_t>(entry + 16), load<uint64_t>(entry), load<uint64_t>(entry + 8)});
  }
  return entries;
}

// Descriptors that merge with nothing.
inline void add_separate_descriptors(firmware& fw, size_t count) {
  while (count--) {
    fw.memory_map.push_back({memory::reserved, 8 * gib + fw.memory_map.size() * mib, page_size});
  }
}

inline void offer_five_level_paging(machine& pc) { pc.cpuid(7).ecx = bit(16); }

}  // namespace boot::sim
