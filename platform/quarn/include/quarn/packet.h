// Packets on their way out, and their transmit time stamps.
#pragma once

#include <stdint.h>

namespace quarn {

struct network_device;
struct packet;

// The time stamps that a sender asks for.
namespace transmit_flag {
inline constexpr uint8_t hardware_stamp = 0x01;
inline constexpr uint8_t software_stamp = 0x82;  // Either bit will do.
}  // namespace transmit_flag

enum class stamp_source : uint8_t { software, hardware };

struct time_stamp {
  stamp_source source;
  uint64_t ticks;
};

// The sender owns a packet's memory, so that sending touches no allocator. It learns through these
// what became of the packet.
struct packet_sender {
  void (*stamped)(packet& sent, time_stamp stamp);
  void (*released)(packet& sent);
};

// What all copies of a packet have in common.
struct packet_shared_info {
  uint8_t transmit_flags;
};

struct packet {
  const uint8_t* data;
  uint32_t length;
  packet_shared_info shared;
  const packet_sender* sender;

  // The kernel sets these before it calls the driver, and stays on that processor until it returns.
  network_device* device;
  unsigned processor;
};

extern "C" {
// Has the packet stamped by the clock of the device's physical layer, where it has one and the
// sender asks for a hardware stamp.
void skb_clone_tx_timestamp(packet* sent);

// Reports the time of sending: the device's own, or the kernel's when `hardware_ticks` is null.
void skb_tstamp_tx(packet* sent, const uint64_t* hardware_ticks);

// Gives back a packet that was handled. It may be gone on return.
void consume_skb(packet* sent);
}

}  // namespace quarn
