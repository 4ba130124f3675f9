// The routing lock, the list of link types, and requests for new devices.

#include "quarn/link.h"

#include <new>

#include "net/registry.h"
#include "quarn/error.h"
#include "quarn/network.h"

namespace quarn {
namespace {

// A link type's own record is constant, so the list has nodes of its own.
struct type_node {
  const link_type* type;
  type_node* next;
};

// Guards the list of types. register_netdevice also panics unless it is held.
spin_lock routing_lock;
type_node* types;

int apply_attributes(network_device& dev, const attribute_table& attributes) {
  const link_attribute* address = attributes[address_attribute];
  // Without the attribute, the address stays as the type's setup left it.
  if (!address) return 0;
  // A type need not validate, so the length is not known to be right.
  if (address->length < sizeof(link_attribute) + dev.address.size()) return error::invalid_argument;
  // The length counts the attribute's header too, so a whole address follows it. Surplus bytes are
  // ignored.
  dev_addr_mod(&dev, 0, address->payload(), dev.address.size());
  dev.addressed = address_origin::requested;
  return 0;
}

}  // namespace

void rtnl_lock() { routing_lock.lock(); }

void rtnl_unlock() { routing_lock.unlock(); }

bool routing_lock_held() { return routing_lock.held(); }

// Takes no lock itself, because its callers here already hold the routing lock.
const link_type* link_type_find(std::string_view kind) {
  for (const type_node* node = types; node; node = node->next) {
    if (node->type->kind == kind) return node->type;
  }
  return nullptr;
}

int rtnl_link_register(const link_type* type) {
  const routing_lock_holder lock;
  // Lookup and insertion share one hold of the lock, so two registrations of the same kind cannot
  // both succeed.
  if (link_type_find(type->kind)) return error::exists;
  void* block = memory_allocate(sizeof(type_node));
  if (!block) return error::out_of_memory;
  types = new (block) type_node{type, types};
  return 0;
}

void rtnl_link_unregister(const link_type* type) {
  const routing_lock_holder lock;
  // Follows the links rather than the nodes, so the first node is removed like the others.
  type_node** link = &types;
  while (*link && (*link)->type != type) link = &(*link)->next;
  type_node* node = *link;
  if (!node) panic("an unknown link type was unregistered");

  devices_unregister(type);
  *link = node->next;
  memory_free(node);
}

int link_create(std::string_view kind, const char* name, const attribute_table& attributes) {
  const routing_lock_holder lock;
  const link_type* type = link_type_find(kind);
  if (!type) return error::not_supported;
  // alloc_netdev_mqs answers an overlong name with null, which would be reported below as
  // exhausted memory.
  const size_t name_length = std::string_view(name).size();
  if (name_length == 0 || name_length >= device_name_size) return error::invalid_argument;
  if (const int status = type->validate ? type->validate(attributes, nullptr, nullptr) : 0) {
    return status;
  }

  network_device* dev = alloc_netdev_mqs(0, name, name_origin::requested, type->setup, 1, 1);
  if (!dev) return error::out_of_memory;
  // devices_unregister finds a type's devices by this pointer, so it is set before the device
  // joins the list.
  dev->type = type;
  int status = apply_attributes(*dev, attributes);
  if (status == 0) status = register_netdevice(dev);
  // register_netdevice fails only before it links the device, so free_netdev does not find it
  // registered.
  if (status != 0) free_netdev(dev);
  return status;
}

}  // namespace quarn
