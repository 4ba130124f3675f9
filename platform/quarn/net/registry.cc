// A device's life: allocation, naming, registration and removal.

#include "net/registry.h"

#include <new>

#include "quarn/error.h"
#include "quarn/network.h"

namespace quarn {
namespace {

// Keeps the registered devices in a linked list and takes them through allocation, registration
// and removal. alloc_netdev_mqs builds a device outside the list, register_netdevice names it,
// lets the driver check and initialise it, and appends it, and devices_unregister takes out those
// of one type. Changes to the list rely on the routing lock.
constexpr std::string_view number_placeholder = "%d";

network_device* devices;

// Ends the name with `number` at `position`. False when that does not fit.
bool write_number(char (&name)[device_name_size], size_t position, unsigned number) {
  // One place for the first digit and one for each further digit: 120 at position 5 gives an end
  // of 8.
  size_t end = position + 1;
  for (unsigned rest = number / 10; rest; rest /= 10) ++end;
  if (end >= device_name_size) return false;
  name[end] = '\0';
  // Fills in the digits from the last to the first. Counting places rather than testing the number
  // gives 0 its one digit.
  for (; end > position; number /= 10) name[--end] = '0' + number % 10;
  return true;
}

int settle_name(network_device& dev) {
  const std::string_view name = dev.name;
  if (!name.ends_with(number_placeholder)) return device_find(name) ? error::exists : 0;

  // Kept from before the loop, whose first write replaces the placeholder.
  const size_t position = name.size() - number_placeholder.size();
  // Finds the lowest free number: with "eth0" and "eth2" taken, "eth%d" becomes "eth1". The search
  // ends when a number no longer fits.
  for (unsigned number = 0; write_number(dev.name, position, number); ++number) {
    if (!device_find(dev.name)) return 0;
  }
  return error::exists;
}

int allocate_counters(network_device& dev) {
  if (dev.statistics != statistics_kind::lightweight) return 0;
  dev.counters = static_cast<lightweight_counters*>(
      memory_allocate(processor_count() * sizeof(lightweight_counters)));
  if (!dev.counters) return error::out_of_memory;
  for (unsigned processor = 0; processor < processor_count(); ++processor) {
    dev.counters[processor] = {};
  }
  return 0;
}

}  // namespace

network_device* first_device() { return devices; }

network_device* device_find(std::string_view name) {
  network_device* dev = devices;
  while (dev && dev->name != name) dev = dev->next;
  return dev;
}

network_device* alloc_netdev_mqs(size_t private_size, const char* name, name_origin named,
                                 void (*setup)(network_device*), unsigned transmit_queues,
                                 unsigned receive_queues) {
  const std::string_view text = name;
  if (text.size() >= device_name_size) return nullptr;
  // The private area shares the device's block, so free_netdev releases both at once.
  void* block = memory_allocate(sizeof(network_device) + private_size);
  if (!block) return nullptr;

  auto* dev = new (block) network_device{};
  __builtin_memcpy(dev->name, text.data(), text.size());
  dev->named = named;
  dev->transmit_queues = transmit_queues;
  dev->receive_queues = receive_queues;
  dev->carrier = true;
  // Runs after the defaults above, so a type can override them.
  setup(dev);
  return dev;
}

void free_netdev(network_device* dev) {
  if (dev->registered) panic("a registered device was freed");
  memory_free(dev);
}

int register_netdevice(network_device* dev) {
  if (!routing_lock_held()) panic("a device was registered without the routing lock");
  const device_operations& driver = *dev->operations;
  if (const int status = settle_name(*dev)) return status;
  if (const int status = driver.validate_address ? driver.validate_address(dev) : 0) return status;
  if (const int status = driver.initialise ? driver.initialise(dev) : 0) return status;
  // The last step that can fail, so no failure leaves counters behind.
  if (const int status = allocate_counters(*dev)) return status;

  network_device** end = &devices;
  while (*end) end = &(*end)->next;
  *end = dev;
  dev->registered = true;
  if (driver.update_receive_filter) driver.update_receive_filter(dev);
  return 0;
}

void devices_unregister(const link_type* type) {
  // The link advances only past a device that stays. After a removal it already leads to the next
  // one.
  for (network_device** link = &devices; network_device* dev = *link;) {
    if (dev->type != type) {
      link = &dev->next;
      continue;
    }
    *link = dev->next;
    dev->next = nullptr;
    // Cleared before free_netdev, which panics on a registered device.
    dev->registered = false;
    if (dev->counters) memory_free(dev->counters);
    dev->counters = nullptr;
    if (dev->freed_by_kernel) free_netdev(dev);
  }
}

}  // namespace quarn
