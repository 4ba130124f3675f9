// A device's state: address, carrier and statistics.

#include "quarn/device.h"

#include "quarn/error.h"
#include "quarn/network.h"

namespace quarn {

// Reads and changes a device's address, carrier and statistics, going through the driver's
// operations where it has them. Without the operation, a carrier change reports not_supported and
// the statistics stay zero.
void dev_addr_mod(network_device* dev, size_t offset, const void* bytes, size_t size) {
  const size_t room = dev->address.size();
  // Subtracting after the first test avoids the wrap that offset + size could have: with room 6,
  // offset 4 and size 3, 3 > 2 panics.
  if (offset > room || size > room - offset) panic("a write beyond a device's address");
  __builtin_memcpy(dev->address.data() + offset, bytes, size);
}

void netif_carrier_on(network_device* dev) { dev->carrier = true; }

void netif_carrier_off(network_device* dev) { dev->carrier = false; }

int device_change_carrier(network_device& dev, bool on) {
  const routing_lock_holder lock;
  const auto change = dev.operations->change_carrier;
  return change ? change(&dev, on) : error::not_supported;
}

// Sums the shares of all processors. They may grow during the loop, so the totals are no snapshot
// of one moment.
void dev_lstats_read(network_device* dev, uint64_t* packets, uint64_t* bytes) {
  *packets = *bytes = 0;
  for (unsigned processor = 0; processor < processor_count(); ++processor) {
    // Its owner may be adding to it, but an aligned word is never seen half written.
    const volatile lightweight_counters& share = dev->counters[processor];
    *packets += share.packets;
    *bytes += share.bytes;
  }
}

link_statistics device_statistics(network_device& dev) {
  link_statistics stats{};
  if (dev.operations->read_statistics) dev.operations->read_statistics(&dev, &stats);
  return stats;
}

int ethtool_op_get_ts_info(network_device* dev, stamping_abilities* abilities) {
  *abilities = {.software = true, .hardware = dev->physical_layer_clock != nullptr};
  return 0;
}

}  // namespace quarn
