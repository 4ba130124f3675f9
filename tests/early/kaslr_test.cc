#include "early/kaslr.h"

#include <gmock/gmock.h>

#include <random>
#include <set>

#include "core/boot_data.h"
#include "core/efi_memory_map.h"
#include "core/heap.h"
#include "core/record.h"
#include "early/page_table.h"
#include "sim/acpi.h"

namespace boot {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using mibs = std::set<uint64_t>;

constexpr uint64_t image_size = 8 * mib, default_output = 16 * mib;
constexpr const char* no_region = "Physical KASLR disabled: no suitable memory region!";

// The image and its unpacking area are [16 MiB, 32 MiB).
class placement : public testing::Test, public sim::machine {
 protected:
  placement() {
    open_console();
    boot_heap_place();
    set_command_line("");
    record().load_header.unpack_area_size = 16 * mib;
    on_rdrand = [this](uint64_t& value) { return value = random_(), true; };
  }

  void add_ram(uint64_t start, uint64_t size, ram_type type = ram_type::usable) {
    record().ram_map[record().ram_map_count++] = {start, size, type};
  }

  template <typename Payload>
  void add_node(uint64_t address, boot_data_type type, Payload payload) {
    store(address + sizeof(boot_data_node), payload);
    boot_data_append(record(), *at<boot_data_node>(address), type, sizeof(payload));
  }

  void use_firmware_map(const std::vector<efi_memory_descriptor>& descriptors,
                        uint32_t stride = 48) {
    firmware_info& info = record().firmware_info;
    info.loader_signature = loader_signature::firmware64;
    info.memory_map = allocate(page_size);
    info.memory_map_size = descriptors.size() * 48;
    info.descriptor_size = stride;
    for (size_t i = 0; i < descriptors.size(); ++i) store(info.memory_map + i * 48, descriptors[i]);
  }

  // Every physical address that comes up in many boots, in MiB.
  mibs places(int boots = 300, uint64_t size = image_size) {
    mibs found;
    while (boots--) {
      uint64_t output = default_output, virtual_base = 16 * mib;
      kaslr_choose_addresses(default_output, output, size, virtual_base);
      found.insert(output / mib);
      virtual_bases.insert(virtual_base / mib);
    }
    return found;
  }

  mibs virtual_bases;

 private:
  std::mt19937_64 random_;
};

efi_memory_descriptor one_slot(uint64_t start_mib, efi_memory_type type, uint64_t attributes = 0) {
  return {type, 0, start_mib * mib, 0, image_size / page_size, attributes};
}

TEST_F(placement, offers_each_aligned_place_of_usable_memory_outside_the_image) {
  add_ram(1 * mib, 41 * mib);
  add_ram(100 * mib, 64 * mib, ram_type::reserved);
  add_ram(201 * mib, 10 * mib);
  add_ram(301 * mib, 8 * mib);
  EXPECT_THAT(places(), ElementsAre(32, 34, 202));
  EXPECT_TRUE(record().load_header.header_flags & header_flag::addresses_randomised);
  EXPECT_EQ(console(), "");
}

TEST_F(placement, keeps_clear_of_everything_that_the_kernel_is_handed) {
  for (const uint64_t start : {100, 200, 300, 400, 500}) add_ram(start * mib, 10 * mib);
  add_ram(address_of(&record()), 10 * mib);
  set_initrd_region(record(), {110 * mib - 1, 1});
  set_command_line_address(record(), 202 * mib - 1);
  add_node(302 * mib - 8, boot_data_type::ram_map_ext, ram_map_entry{});
  add_node(1 * mib, boot_data_type::indirect, indirect_payload{{}, 0, 1, 400 * mib});
  add_node(2 * mib, boot_data_type::indirect,
           indirect_payload{boot_data_type::indirect, 0, 1, 500 * mib});
  EXPECT_EQ(places(), (mibs{100, 202, 402, 500, 502, address_of(&record()) / mib + 2}));
}

TEST_F(placement, follows_the_options) {
  add_ram(100 * mib, 14 * mib);
  const struct {
    const char* command_line;
    mibs places;
  } cases[] = {
      {"mem=110M", {100, 102}},
      {"memmap=110M", {100, 102}},
      {"memmap=110M$0", {100, 102}},
      {"memmap=1$100M", {102, 104, 106}},
      {"memmap=1#100M,1M@200M,1!113M", {102, 104}},
      {"memmap=exactmap,110M", {100, 102, 104, 106}},
      {"mem=0 mem=110M", {100, 102, 104, 106}},
      {"mem=nopentium mem memmap hugepages mem=108M", {100}},
      {"-- mem=108M", {100, 102, 104, 106}},
      {"memmap=1$1,1$2,1$3,1$4 memmap=1$100M", {100, 102, 104, 106}},
      {"memmap=1$1,1$2,1$3,1$4,1$5", {16}},
      {"mem=23M", {16}},
  };
  for (const auto& [command_line, expected] : cases) {
    set_command_line(command_line);
    EXPECT_EQ(places(100), expected) << command_line;
  }
  EXPECT_THAT(console(), testing::Not(HasSubstr("Invalid")));
  EXPECT_THAT(console(), HasSubstr(no_region));
}

TEST_F(placement, leaves_gigabytes_whole_for_huge_pages) {
  add_ram(4 * gib - image_size, 2 * gib + 2 * image_size);
  set_command_line("hugepagesz=1G hugepages=2");
  EXPECT_THAT(places(), ElementsAre(4088, 6144));

  set_command_line("hugepages=2 hugepagesz=1G hugepagesz=1024M");
  EXPECT_GT(places().size(), 100);
  EXPECT_THAT(console(), HasSubstr("Repeatedly set hugeTLB page size of 1G!\n"));
}

TEST_F(placement, stays_in_memory_that_cannot_be_removed_or_addressed_with_4_levels) {
  using namespace sim::acpi;
  add_ram(100 * mib, bit(47));
  install_srat({memory_affinity({0, 108 * mib}), memory_affinity({4 * gib, gib}, hot_pluggable),
                memory_affinity({bit(46), image_size})});
  EXPECT_THAT(places(), ElementsAre(100));
  paging_use_five_levels();
  EXPECT_THAT(places(), ElementsAre(100, bit(46) / mib));
}

TEST_F(placement, prefers_the_firmware_map_and_then_the_loaders_regions) {
  using enum efi_memory_type;
  add_ram(100 * mib, image_size);
  use_firmware_map({one_slot(200, conventional), one_slot(220, unaccepted),
                    one_slot(240, boot_services_data),
                    one_slot(260, conventional, efi_memory::specific_purpose)});
  EXPECT_THAT(places(), ElementsAre(200, 220));

  use_firmware_map(
      {one_slot(200, conventional), one_slot(220, conventional, efi_memory::more_reliable)});
  add_node(1 * mib, boot_data_type::placement_regions, placement_regions_payload{{}, 2 * mib, 0});
  EXPECT_THAT(places(), ElementsAre(220));

  auto* regions = at<boot_data_node>(1 * mib)->payload<placement_regions_payload>();
  store(2 * mib, memory_region{300 * mib, image_size});
  regions->size = sizeof(memory_region);
  EXPECT_THAT(places(), ElementsAre(300));
  regions->size = bit(31) * sizeof(memory_region);
  EXPECT_THAT(places(), ElementsAre(16));
}

TEST_F(placement, a_firmware_map_without_a_descriptor_size_offers_nothing) {
  use_firmware_map({one_slot(200, efi_memory_type::conventional)}, 0);
  EXPECT_THAT(places(1), ElementsAre(16));
  EXPECT_EQ(console(),
            "\n\nInvalid physical address chosen!\n\n\n\n\n" + std::string(no_region) + "\n\n");
}

TEST_F(placement, counts_a_hundred_areas) {
  for (uint64_t i = 0; i < 110; ++i) add_ram(4 * gib + i * 10 * mib, image_size);
  const mibs found = places(2000);
  EXPECT_EQ(found.size(), 100);
  EXPECT_EQ(*found.rbegin(), 4096 + 990);
}

TEST_F(placement, the_highest_virtual_base_ends_with_the_mapping_area) {
  places(100, 1002 * mib);
  EXPECT_THAT(virtual_bases, ElementsAre(16, 18, 20, 22));
}

TEST_F(placement, a_record_without_a_command_line_counts_as_nokaslr) {
  add_ram(100 * mib, gib);
  set_command_line_address(record(), 0);
  EXPECT_THAT(places(1), ElementsAre(16));
  EXPECT_THAT(virtual_bases, ElementsAre(16));
  EXPECT_EQ(console(), "\n\nKASLR disabled: 'nokaslr' on cmdline.\n\n");
}

}  // namespace
}  // namespace boot
