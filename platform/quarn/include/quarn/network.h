// The network layer as the rest of the kernel uses it. Modules cannot call any of this.
#pragma once

#include <string_view>

#include "quarn/link.h"

namespace quarn {

bool routing_lock_held();

// Whoever looks something up keeps it from being removed meanwhile. Null when there is none.
const link_type* link_type_find(std::string_view kind);
network_device* device_find(std::string_view name);

// The oldest registered device. The others follow through `next`.
network_device* first_device();

// Serves a routing-netlink request for a new device. `name` may end in "%d".
int link_create(std::string_view kind, const char* name, const attribute_table& attributes);

// The packet is the driver's unless the answer is `busy`.
transmit_status device_transmit(network_device& dev, packet& sent);

link_statistics device_statistics(network_device& dev);
int device_change_carrier(network_device& dev, bool on);

}  // namespace quarn
