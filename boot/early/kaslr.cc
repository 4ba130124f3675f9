#include "early/kaslr.h"

#include <algorithm>

#include "core/boot_data.h"
#include "core/cmdline.h"
#include "core/efi_tables.h"
#include "core/entropy.h"
#include "core/fatal.h"
#include "core/kernel_format.h"
#include "core/record.h"
#include "core/soft_reserve.h"
#include "core/text.h"
#include "early/acpi.h"
#include "early/kaslr_options.h"
#include "early/kaslr_slots.h"
#include "early/page_table.h"

namespace boot {
namespace {

// Even when the loader put us higher, the kernel may go this low.
constexpr uint64_t highest_minimum = 512 * mib;

uint64_t architectural_limit() {
  return paging_levels() == 5 ? five_level_physical_limit : four_level_physical_limit;
}

// A loader that knows better than the memory map names the regions itself.
bool offer_loader_regions(kaslr_slots& slots, const boot_record& record) {
  const boot_data_node* node = boot_data_find(record, boot_data_type::placement_regions);
  if (!node) return false;
  const auto* list = node->payload<placement_regions_payload>();
  const auto count = static_cast<int32_t>(list->size / sizeof(memory_region));
  for (int32_t i = 0; i < count; ++i) slots.kaslr_region_add(at<memory_region>(list->regions)[i]);
  return count != 0;
}

// Memory that boot services used is not offered: some firmware goes on using it.
void offer_firmware_map(kaslr_slots& slots, const boot_record& record) {
  const efi_descriptors descriptors(record.firmware_info);
  uint64_t required_attributes = 0;
  for (const efi_memory_descriptor& descriptor : descriptors) {
    required_attributes |= descriptor.attributes & efi_memory::more_reliable;
  }
  for (const efi_memory_descriptor& descriptor : descriptors) {
    const bool free = descriptor.type == efi_memory_type::conventional ||
                      descriptor.type == efi_memory_type::unaccepted;
    if (free && !is_soft_reserved(descriptor) &&
        (descriptor.attributes & required_attributes) == required_attributes) {
      slots.kaslr_region_add(descriptor.region());
    }
  }
}

void offer_memory(kaslr_slots& slots, const boot_record& record) {
  if (offer_loader_regions(slots, record)) return;
  if (boot_efi_kind(record) != efi_kind::none) return offer_firmware_map(slots, record);
  for (const ram_map_entry& entry : ram_map_entries(record)) {
    if (entry.type == ram_type::usable) slots.kaslr_region_add({entry.address, entry.size});
  }
}

// Returns 0 when there is no place.
uint64_t choose_physical(const boot_record& record, uint64_t input, uint64_t output,
                         uint64_t image_size) {
  const char* command_line = at<const char>(cmdline_address());
  const kaslr_options options = kaslr_parse_options(command_line, architectural_limit());
  const memory_region avoid_ranges[] = {
      {input, output + record.load_header.unpack_area_size - input},
      initrd_region(record),
      {address_of(command_line), strnlen(command_line, command_line_length_max) + 1},
      {address_of(&record), sizeof(record)},
      options.memmap_regions[0],
      options.memmap_regions[1],
      options.memmap_regions[2],
      options.memmap_regions[3],
  };
  const slot_rules rules{.image_size = image_size,
                         .minimum = align_up(std::min(output, highest_minimum), kernel_alignment),
                         .limit = options.placement_limit,
                         .avoid_ranges = avoid_ranges,
                         .immovable_regions = acpi_srat_immovable_regions(),
                         .gb_pages_wanted = options.gb_pages_wanted};
  if (options.memmap_overflow || rules.limit < rules.minimum + image_size) return 0;

  kaslr_slots slots(rules);
  offer_memory(slots, record);
  const uint64_t address =
      slots.total() ? slots.address(kaslr_random_u64("Physical") % slots.total()) : 0;
  if (address >= rules.minimum && address + image_size <= rules.limit) return address;
  stub_warn("Invalid physical address chosen!\n");
  return 0;
}

uint64_t choose_virtual(uint64_t image_size) {
  const uint64_t room = kernel_mapping_area_size - kernel_physical_link_address - image_size;
  const uint64_t slot = kaslr_random_u64("Virtual") % (room / kernel_alignment + 1);
  return kernel_physical_link_address + slot * kernel_alignment;
}

}  // namespace

void kaslr_choose_addresses(uint64_t input, uint64_t& output, uint64_t image_size,
                            uint64_t& virtual_base) {
  // This also takes care of a record without a command line.
  if (cmdline_word_pos("nokaslr") != 0) return stub_warn("KASLR disabled: 'nokaslr' on cmdline.");

  boot_record& record = *boot_record_ptr;
  record.load_header.header_flags |= header_flag::addresses_randomised;
  if (const uint64_t address = choose_physical(record, input, output, image_size)) {
    output = address;
  } else {
    stub_warn("Physical KASLR disabled: no suitable memory region!");
  }
  virtual_base = choose_virtual(image_size);
}

}  // namespace boot
