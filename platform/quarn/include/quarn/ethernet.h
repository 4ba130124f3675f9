// Ethernet addresses (IEEE 802) and the defaults of an Ethernet device.
#pragma once

#include "quarn/device.h"

namespace quarn {

// Bits of an address's first byte.
namespace address_bit {
inline constexpr uint8_t group = 0x1;
inline constexpr uint8_t locally_administered = 0x2;
}  // namespace address_bit

// Whether a device may have this address: it is no group's, and not all zero.
constexpr bool is_station_address(const hardware_address& address) {
  uint8_t bits = 0;
  for (const uint8_t byte : address) bits |= byte;
  return bits && !(address[0] & address_bit::group);
}

extern "C" {
void ether_setup(network_device* dev);
int eth_mac_addr(network_device* dev, const hardware_address* address);
int eth_validate_addr(network_device* dev);
}

}  // namespace quarn
