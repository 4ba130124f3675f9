// The machine below the network layer in host tests: threads are processors, and memory can run
// out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/network.h"

namespace quarn {

inline constexpr unsigned host_processors = 8;

// Makes the calling thread that processor.
void become_processor(unsigned number);

struct host_state {
  int live_blocks = 0;
  int allocations = 0;
  int failing_allocation = -1;  // Counted from 0.
  int reschedules = 0;
  uint8_t random_byte = 0x5a;
  uint64_t ticks = 0;
};
extern host_state host;

std::vector<std::string> device_names();

// Starts with a fresh machine, and fails unless the test leaves it so.
class host_kernel : public testing::Test {
 protected:
  void SetUp() override { host = {}; }
  void TearDown() override { expect_nothing_left(); }
  static void expect_nothing_left();
};

// A packet that notes what happens to it.
struct watched_packet : packet {
  explicit watched_packet(uint32_t size, uint8_t transmit_flags = 0);
  std::vector<std::string> events;
};

}  // namespace quarn
