#include "firmware/ram_map.h"

#include <algorithm>
#include <optional>

#include "core/cpu.h"
#include "core/soft_reserve.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/memory_map.h"
#include "firmware/unaccepted.h"

namespace boot {
namespace {

// Empty for the types that vendors and loaders define.
std::optional<ram_type> ram_type_of(const efi_memory_descriptor& descriptor) {
  using enum efi_memory_type;
  switch (descriptor.type) {
    case loader_code:
    case loader_data:
    case boot_services_code:
    case boot_services_data:
    case conventional:
      return is_soft_reserved(descriptor) ? ram_type::soft_reserved : ram_type::usable;

    case reserved:
    case runtime_services_code:
    case runtime_services_data:
    case mapped_io:
    case mapped_io_port_space:
    case pal_code: return ram_type::reserved;

    case unaccepted: return ram_type::usable;
    case unusable: return ram_type::unusable;
    case acpi_reclaim: return ram_type::acpi_reclaimable;
    case acpi_nvs: return ram_type::acpi_non_volatile;
    case persistent: return ram_type::persistent;
  }
  return {};
}

// Fills the record's table first, and then the extension.
class ram_map_writer {
 public:
  ram_map_writer(boot_record& record, ram_map_extension extension)
      : record_(record), extension_(extension) {}

  // `descriptors_left` includes this one.
  void add(memory_region region, ram_type type, size_t descriptors_left) {
    if (count_ > 0) {
      ram_map_entry& previous = entry(count_ - 1);
      if (previous.type == type && previous.address + previous.size == region.start) {
        previous.size += region.size;
        return;
      }
    }
    // There is neither a console to report this on nor firmware to return to.
    if (count_ == ram_map_capacity && extension_.capacity < descriptors_left) cpu::halt_forever();
    entry(count_++) = {region.start, region.size, type};
  }

  void finish() {
    record_.ram_map_count = std::min(count_, ram_map_capacity);
    if (const size_t extra = count_ - record_.ram_map_count) {
      boot_data_append(record_, *extension_.node, boot_data_type::ram_map_ext,
                       extra * sizeof(ram_map_entry));
    }
  }

 private:
  ram_map_entry& entry(size_t index) {
    if (index < ram_map_capacity) return record_.ram_map[index];
    return extension_.node->payload<ram_map_entry>()[index - ram_map_capacity];
  }

  boot_record& record_;
  ram_map_extension extension_;
  size_t count_ = 0;
};

}  // namespace

efi_status efi_ram_map_ext_alloc(uint32_t descriptor_count, ram_map_extension& extension) {
  const uint64_t most_entries = descriptor_count + spare_descriptors;
  if (most_entries <= ram_map_capacity) return efi_status::success;

  const uint64_t capacity = most_entries - ram_map_capacity;
  efi_pool<boot_data_node> node;
  const efi_status status = node.allocate(
      efi_memory_type::loader_data, sizeof(boot_data_node) + capacity * sizeof(ram_map_entry));
  if (!status.failed()) {
    extension = {efi_hand_to_kernel(handed_pool::ram_map_extension, node), capacity};
  }
  return status;
}

void efi_ram_map_setup(boot_record& record, ram_map_extension extension) {
  const efi_descriptors descriptors(record.firmware_info);
  ram_map_writer writer(record, extension);
  size_t descriptors_left = descriptors.size();

  for (const efi_memory_descriptor& descriptor : descriptors) {
    const memory_region region = descriptor.region();
    if (descriptor.type == efi_memory_type::unaccepted) {
      unaccepted_range_process(region.start, region.end());
    }
    if (const auto type = ram_type_of(descriptor)) writer.add(region, *type, descriptors_left);
    --descriptors_left;
  }
  writer.finish();
}

}  // namespace boot
