// Link types, through which devices are created by kind, and the routing-netlink lock.
#pragma once

#include "quarn/device.h"

namespace quarn {

// The header of a value in a creation request. The payload follows it.
struct link_attribute {
  uint16_t length;  // With this header.
  uint16_t index;

  const void* payload() const { return this + 1; }
};

// A request's attributes by index; null where it has none.
using attribute_table = std::array<const link_attribute*, 2>;
inline constexpr uint16_t address_attribute = 1;

// Where a link type may explain why it refuses a request.
struct request_ack {
  const char* explanation;
};

struct link_type {
  const char* kind;
  void (*setup)(network_device* dev);
  // `data` holds the attributes that only this kind knows. It and `ack` may be null.
  int (*validate)(const attribute_table& attributes, const attribute_table* data, request_ack* ack);
};

extern "C" {
// The routing lock guards the lists of link types and of devices. It is not recursive.
void rtnl_lock();
void rtnl_unlock();

// Both take the routing lock. Unregistering also removes every device of the type.
int rtnl_link_register(const link_type* type);
void rtnl_link_unregister(const link_type* type);
}

class routing_lock_holder {
 public:
  routing_lock_holder() { rtnl_lock(); }
  routing_lock_holder(const routing_lock_holder&) = delete;
  routing_lock_holder& operator=(const routing_lock_holder&) = delete;
  ~routing_lock_holder() { rtnl_unlock(); }
};

}  // namespace quarn
