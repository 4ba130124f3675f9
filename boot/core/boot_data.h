// The chain of typed nodes that hangs from the boot record, for data that does not fit its page.
#pragma once

#include "core/address.h"
#include "core/boot_record.h"

namespace boot {

enum class boot_data_type : uint32_t {
  ram_map_ext = 1,         // Further ram_map_entry records.
  pci_rom = 3,             // pci_rom_record, then the ROM image.
  firmware_tables = 4,     // firmware_tables_payload
  device_properties = 5,   // The firmware's blob as it came.
  cc_blob_location = 7,    // cc_blob_location_payload
  placement_regions = 10,  // placement_regions_payload
  indirect = 0x80000000,   // indirect_payload
};

struct [[gnu::packed]] boot_data_node {
  uint64_t next;
  boot_data_type type;
  uint32_t length;  // Of the payload, which follows directly.

  template <typename T>
  T* payload() {
    return reinterpret_cast<T*>(this + 1);
  }
  template <typename T>
  const T* payload() const {
    return reinterpret_cast<const T*>(this + 1);
  }

  memory_region region() const { return {address_of(this), sizeof(*this) + length}; }
};
static_assert(sizeof(boot_data_node) == 16);

struct [[gnu::packed]] pci_rom_record {
  uint16_t vendor;
  uint16_t devid;
  uint32_t reserved;
  uint64_t rom_size;
  uint64_t segment, bus, device, function;
};
static_assert(sizeof(pci_rom_record) == 0x30);

struct [[gnu::packed]] firmware_tables_payload {
  uint8_t unread[16];
  uint64_t config_tables;
};

struct [[gnu::packed]] cc_blob_location_payload {
  uint32_t address;
};

struct [[gnu::packed]] placement_regions_payload {
  uint8_t unread[16];
  uint64_t regions;  // The address of an array of memory_region.
  uint64_t size;     // In bytes.
};

// Stands for a node whose data lies elsewhere.
struct [[gnu::packed]] indirect_payload {
  boot_data_type type;
  uint32_t unread;
  uint64_t length;
  uint64_t address;
};

// for (const boot_data_node& node : boot_data_chain(record))
class boot_data_chain {
 public:
  struct iterator {
    uint64_t address;

    boot_data_node& operator*() const { return *at<boot_data_node>(address); }
    void operator++() { address = (**this).next; }
    bool operator==(const iterator&) const = default;
  };

  explicit boot_data_chain(const boot_record& record) : first_(record.load_header.boot_data_list) {}

  iterator begin() const { return {first_}; }
  iterator end() const { return {0}; }

 private:
  uint64_t first_;
};

// The first node of the type, or null. Later nodes of the same type never count.
const boot_data_node* boot_data_find(const boot_record& record, boot_data_type type);

// The address of the word that ends the chain: the last node's `next`, or the record's list head
// when there is no node.
uint64_t boot_data_end_link(const boot_record& record);

// Fills in the node's head and links it behind all others.
void boot_data_append(boot_record& record, boot_data_node& node, boot_data_type type,
                      uint32_t length);

}  // namespace boot
