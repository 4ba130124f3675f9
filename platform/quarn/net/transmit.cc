// A packet's way to its driver and back to its sender. For a lockless device nothing on it writes
// to memory that another processor uses.

#include "quarn/network.h"

namespace quarn {

transmit_status device_transmit(network_device& dev, packet& sent) {
  sent.device = &dev;
  sent.processor = current_processor();
  if (dev.transmit_traits & transmit_trait::lockless) return dev.operations->transmit(&sent, &dev);

  dev.queue_lock.lock();
  const transmit_status status = dev.operations->transmit(&sent, &dev);
  dev.queue_lock.unlock();
  return status;
}

void skb_clone_tx_timestamp(packet* sent) {
  const auto clock = sent->device->physical_layer_clock;
  if (!clock || !(sent->shared.transmit_flags & transmit_flag::hardware_stamp)) return;
  sent->sender->stamped(*sent, {stamp_source::hardware, clock()});
}

void skb_tstamp_tx(packet* sent, const uint64_t* hardware_ticks) {
  sent->sender->stamped(*sent, hardware_ticks ? time_stamp{stamp_source::hardware, *hardware_ticks}
                                              : time_stamp{stamp_source::software, clock_ticks()});
}

void consume_skb(packet* sent) { sent->sender->released(*sent); }

}  // namespace quarn
