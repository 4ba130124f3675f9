// The routines that Ethernet drivers have in common.

#include "quarn/ethernet.h"

#include "quarn/error.h"

namespace quarn {
namespace {

// Gives an Ethernet device its default flags and MTU limits, and checks or replaces its address.
// Setting and validating share one test, so an address accepted by eth_mac_addr also passes
// eth_validate_addr.
constexpr uint32_t smallest_internet_mtu = 68;  // RFC 791
constexpr uint32_t ethernet_mtu = 1500;

}  // namespace

void ether_setup(network_device* dev) {
  dev->interface_flags = interface_flag::broadcast | interface_flag::multicast;
  dev->mtu = ethernet_mtu;
  dev->smallest_mtu = smallest_internet_mtu;
  dev->largest_mtu = ethernet_mtu;
}

int eth_mac_addr(network_device* dev, const hardware_address* address) {
  // Before registration the address may change freely; afterwards the device needs
  // address_changeable.
  if (dev->registered && !(dev->private_flags & private_flag::address_changeable)) {
    return error::busy;
  }
  if (!is_station_address(*address)) return error::address_not_available;
  dev->address = *address;
  dev->addressed = address_origin::requested;
  return 0;
}

int eth_validate_addr(network_device* dev) {
  return is_station_address(dev->address) ? 0 : error::address_not_available;
}

}  // namespace quarn
