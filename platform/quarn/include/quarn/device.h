// Network devices as their drivers see them.
#pragma once

#include <array>

#include "quarn/packet.h"
#include "quarn/services.h"
#include "quarn/spin_lock.h"

namespace quarn {

struct link_type;

using hardware_address = std::array<uint8_t, 6>;

inline constexpr size_t device_name_size = 16;

namespace interface_flag {
inline constexpr uint32_t broadcast = 0x2;
inline constexpr uint32_t no_arp = 0x80;
inline constexpr uint32_t multicast = 0x1000;
}  // namespace interface_flag

namespace private_flag {
inline constexpr uint32_t address_changeable = 0x8000;  // Even once the device is registered.
inline constexpr uint32_t unqueued = 0x80000;           // Never asks the kernel to hold packets.
}  // namespace private_flag

namespace transmit_trait {
inline constexpr uint8_t lockless = 0x1;
}  // namespace transmit_trait

enum class name_origin : uint8_t { unknown, numbered, requested };
enum class address_origin : uint8_t { permanent, random, requested };
enum class statistics_kind : uint8_t { none, lightweight };
enum class transmit_status : int { sent, busy };

// One processor's share of a device's lightweight statistics. Each has a cache line to itself.
struct alignas(cache_line_size) lightweight_counters {
  uint64_t packets;
  uint64_t bytes;
};

struct link_statistics {
  uint64_t received_packets;
  uint64_t transmitted_packets;
  uint64_t received_bytes;
  uint64_t transmitted_bytes;
};

struct stamping_abilities {
  bool software;
  bool hardware;
};

// A driver must be able to transmit. The other members may be null.
struct device_operations {
  int (*initialise)(network_device* dev);
  transmit_status (*transmit)(packet* sent, network_device* dev);
  void (*update_receive_filter)(network_device* dev);
  int (*set_address)(network_device* dev, const hardware_address* address);
  int (*validate_address)(network_device* dev);
  void (*read_statistics)(network_device* dev, link_statistics* stats);
  int (*change_carrier)(network_device* dev, bool on);
};

struct tool_operations {
  int (*query_stamping)(network_device* dev, stamping_abilities* abilities);
};

// The driver's private area, if it asked for one, follows the record.
struct network_device {
  char name[device_name_size];
  name_origin named;
  const link_type* type;
  const device_operations* operations;
  const tool_operations* tools;

  uint32_t interface_flags;
  uint32_t private_flags;
  uint8_t transmit_traits;

  // Each bit is a piece of work on a packet that the kernel may leave to the device.
  uint64_t features;
  uint64_t changeable_features;
  uint64_t encapsulated_features;

  hardware_address address;
  address_origin addressed;

  uint32_t mtu;
  uint32_t smallest_mtu;
  uint32_t largest_mtu;  // 0: no limit.

  bool freed_by_kernel;  // When it is unregistered. Otherwise the driver calls free_netdev.
  bool is_virtual;
  bool carrier;

  statistics_kind statistics;
  const lock_class* busy_lock_class;
  uint64_t (*physical_layer_clock)();  // May be null.

  // The rest is the kernel's to write.
  lightweight_counters* counters;  // By processor, while the device is registered.
  unsigned transmit_queues;
  unsigned receive_queues;
  spin_lock queue_lock;
  bool registered;
  network_device* next;
};

extern "C" {
// Null when memory is short or the name too long. A name that ends in "%d" gets the lowest free
// number at registration.
network_device* alloc_netdev_mqs(size_t private_size, const char* name, name_origin named,
                                 void (*setup)(network_device*), unsigned transmit_queues,
                                 unsigned receive_queues);

// The caller holds the routing lock, and still owns the device after a failure.
int register_netdevice(network_device* dev);
void free_netdev(network_device* dev);

void dev_addr_mod(network_device* dev, size_t offset, const void* bytes, size_t size);

void netif_carrier_on(network_device* dev);
void netif_carrier_off(network_device* dev);

// The sums of the lightweight counters over all processors.
void dev_lstats_read(network_device* dev, uint64_t* packets, uint64_t* bytes);

int ethtool_op_get_ts_info(network_device* dev, stamping_abilities* abilities);
}

}  // namespace quarn
