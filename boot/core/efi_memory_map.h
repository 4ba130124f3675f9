// The UEFI memory map, which both roads read.
#pragma once

#include "core/address.h"
#include "core/boot_record.h"

namespace boot {

enum class efi_memory_type : uint32_t {
  reserved = 0,
  loader_code = 1,
  loader_data = 2,
  boot_services_code = 3,
  boot_services_data = 4,
  runtime_services_code = 5,
  runtime_services_data = 6,
  conventional = 7,
  unusable = 8,
  acpi_reclaim = 9,
  acpi_nvs = 10,
  mapped_io = 11,
  mapped_io_port_space = 12,
  pal_code = 13,
  persistent = 14,
  unaccepted = 15,
};

// Bits of a memory range's attributes.
namespace efi_memory {
inline constexpr uint64_t write_back = bit(3);
inline constexpr uint64_t execute_protected = bit(14);
inline constexpr uint64_t more_reliable = bit(16);
inline constexpr uint64_t read_only = bit(17);
inline constexpr uint64_t specific_purpose = bit(18);
inline constexpr uint64_t hot_pluggable = bit(20);
}  // namespace efi_memory

// The same on both firmware widths.
struct [[gnu::packed]] efi_memory_descriptor {
  efi_memory_type type;
  uint32_t padding;
  uint64_t physical_start;
  uint64_t virtual_start;
  uint64_t page_count;
  uint64_t attributes;

  memory_region region() const { return {physical_start, page_count * page_size}; }
};
static_assert(sizeof(efi_memory_descriptor) == 40);

// A map's descriptors. They lie as far apart as the firmware says, not as far as they are long.
class efi_descriptors {
 public:
  struct iterator {
    uint64_t address, stride;

    efi_memory_descriptor& operator*() const { return *at<efi_memory_descriptor>(address); }
    void operator++() { address += stride; }
    bool operator==(const iterator&) const = default;
  };

  // A map with a descriptor size of 0 is empty.
  efi_descriptors(uint64_t address, uint64_t map_size, uint64_t descriptor_size)
      : address_(address),
        stride_(descriptor_size),
        count_(descriptor_size ? map_size / descriptor_size : 0) {}

  // The map with which boot services were left.
  explicit efi_descriptors(const firmware_info& info)
      : efi_descriptors(join_halves(info.memory_map, info.memory_map_high), info.memory_map_size,
                        info.descriptor_size) {}

  size_t size() const { return count_; }
  iterator begin() const { return {address_, stride_}; }
  iterator end() const { return {address_ + count_ * stride_, stride_}; }

 private:
  uint64_t address_, stride_;
  size_t count_;
};

}  // namespace boot
