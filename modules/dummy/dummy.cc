// Virtual Ethernet devices that count every packet sent to them and discard it.

#include "quarn/error.h"
#include "quarn/ethernet.h"
#include "quarn/link.h"
#include "quarn/module.h"

namespace quarn {
namespace {

// No packet goes anywhere, so whatever work on it the kernel leaves to the device is saved.
constexpr uint64_t dummy_features = 0xe'4fdd'0069;

int32_t numdummies = 1;
lock_class qdisc_tx_busylock_key;

int dummy_dev_init(network_device* dev) {
  dev->statistics = statistics_kind::lightweight;
  dev->busy_lock_class = &qdisc_tx_busylock_key;
  return 0;
}

transmit_status dummy_xmit(packet* sent, network_device* dev) {
  // No other processor writes these, so plain additions lose nothing.
  lightweight_counters& counters = dev->counters[sent->processor];
  counters.bytes += sent->length;
  counters.packets += 1;

  skb_clone_tx_timestamp(sent);
  if (sent->shared.transmit_flags & transmit_flag::software_stamp) skb_tstamp_tx(sent, nullptr);
  consume_skb(sent);
  return transmit_status::sent;
}

// Nothing is ever received, so there is nothing to filter.
void set_multicast_list(network_device*) {}

void dummy_get_stats64(network_device* dev, link_statistics* stats) {
  dev_lstats_read(dev, &stats->transmitted_packets, &stats->transmitted_bytes);
}

int dummy_change_carrier(network_device* dev, bool on) {
  if (on) {
    netif_carrier_on(dev);
  } else {
    netif_carrier_off(dev);
  }
  return 0;
}

constexpr device_operations dummy_netdev_ops{
    .initialise = dummy_dev_init,
    .transmit = dummy_xmit,
    .update_receive_filter = set_multicast_list,
    .set_address = eth_mac_addr,
    .validate_address = eth_validate_addr,
    .read_statistics = dummy_get_stats64,
    .change_carrier = dummy_change_carrier,
};

constexpr tool_operations dummy_ethtool_ops{.query_stamping = ethtool_op_get_ts_info};

void dummy_choose_address(network_device* dev) {
  hardware_address address;
  get_random_bytes(address.data(), address.size());
  address[0] = (address[0] & ~address_bit::group) | address_bit::locally_administered;
  dev_addr_mod(dev, 0, address.data(), address.size());
  dev->addressed = address_origin::random;
}

void dummy_setup(network_device* dev) {
  ether_setup(dev);
  dev->operations = &dummy_netdev_ops;
  dev->tools = &dummy_ethtool_ops;

  dev->private_flags |= private_flag::address_changeable | private_flag::unqueued;
  dev->transmit_traits |= transmit_trait::lockless;
  dev->interface_flags |= interface_flag::no_arp;
  dev->interface_flags &= ~interface_flag::multicast;

  dev->features |= dummy_features;
  dev->changeable_features |= dev->features;
  dev->encapsulated_features |= dev->features;

  dev->freed_by_kernel = true;
  dev->is_virtual = true;
  dummy_choose_address(dev);

  // With no wire, any size will do.
  dev->smallest_mtu = 0;
  dev->largest_mtu = 0;
}

int dummy_validate(const attribute_table& attributes, const attribute_table*, request_ack*) {
  const link_attribute* attribute = attributes[address_attribute];
  if (!attribute) return 0;

  hardware_address address;
  if (attribute->length != sizeof(link_attribute) + address.size()) return error::invalid_argument;
  __builtin_memcpy(address.data(), attribute->payload(), address.size());
  return is_station_address(address) ? 0 : error::address_not_available;
}

constexpr link_type dummy_link_ops{
    .kind = "dummy",
    .setup = dummy_setup,
    .validate = dummy_validate,
};

int dummy_create_device() {
  network_device* dev =
      alloc_netdev_mqs(/*private_size=*/0, "dummy%d", name_origin::numbered, dummy_setup,
                       /*transmit_queues=*/1, /*receive_queues=*/1);
  if (!dev) return error::out_of_memory;
  dev->type = &dummy_link_ops;
  const int status = register_netdevice(dev);
  if (status != 0) free_netdev(dev);
  return status;
}

int dummy_create_devices() {
  const routing_lock_holder lock;
  int status = 0;
  for (int32_t i = 0; i < numdummies && status == 0; ++i) {
    status = dummy_create_device();
    cond_resched();
  }
  return status;
}

constexpr module_parameter dummy_parameters[] = {
    {.name = "numdummies", .kind = &param_ops_int, .variable = &numdummies, .permissions = 0},
};

}  // namespace

extern "C" {

int dummy_init_module() {
  if (const int status = rtnl_link_register(&dummy_link_ops)) return status;
  const int status = dummy_create_devices();
  // The devices made so far go with their type.
  if (status != 0) rtnl_link_unregister(&dummy_link_ops);
  return status;
}

void dummy_cleanup_module() { rtnl_link_unregister(&dummy_link_ops); }

[[gnu::alias("dummy_init_module")]] int init_module();
[[gnu::alias("dummy_cleanup_module")]] void cleanup_module();

[[gnu::section(QUARN_MODULE_RECORD_SECTION)]] extern const module_record dummy_module_record{
    .name = "dummy",
    .entry = dummy_init_module,
    .exit = dummy_cleanup_module,
    .parameters = dummy_parameters,
    .parameter_count = std::size(dummy_parameters),
};

}  // extern "C"

}  // namespace quarn
