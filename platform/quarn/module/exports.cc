/*
 * Turns a name that a module leaves undefined into the address of the kernel's own symbol. The
 * linker asks for one name at a time, and a null answer makes it refuse the module, so a symbol
 * that modules need must be in the table.
 */
#include "module/exports.h"

#include "quarn/ethernet.h"
#include "quarn/link.h"
#include "quarn/module.h"

namespace quarn {
namespace {

struct export_entry {
  const char* name;
  const void* address;
};

// Makes the name from the same token as the address, so the two cannot differ.
#define OFFER(symbol) \
  { #symbol, reinterpret_cast < const void*>(&(symbol)) }

const export_entry exports[] = {
    OFFER(alloc_netdev_mqs),
    OFFER(cond_resched),
    OFFER(consume_skb),
    OFFER(dev_addr_mod),
    OFFER(dev_lstats_read),
    OFFER(eth_mac_addr),
    OFFER(eth_validate_addr),
    OFFER(ether_setup),
    OFFER(ethtool_op_get_ts_info),
    OFFER(free_netdev),
    OFFER(get_random_bytes),
    OFFER(netif_carrier_off),
    OFFER(netif_carrier_on),
    OFFER(param_ops_int),
    OFFER(register_netdevice),
    OFFER(rtnl_link_register),
    OFFER(rtnl_link_unregister),
    OFFER(rtnl_lock),
    OFFER(rtnl_unlock),
    OFFER(skb_clone_tx_timestamp),
    OFFER(skb_tstamp_tx),
};

}  // namespace

const void* exported_symbol(std::string_view name) {
  for (const export_entry& entry : exports) {
    if (entry.name == name) return entry.address;
  }
  return nullptr;
}

}  // namespace quarn
