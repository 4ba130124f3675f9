#include "dummy/host_kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarn {
namespace {

thread_local unsigned this_processor = 0;

void note(packet& sent, std::string event) {
  static_cast<watched_packet&>(sent).events.push_back(std::move(event));
}

constexpr packet_sender watcher{
    .stamped =
        [](packet& sent, time_stamp stamp) {
          const char* source = stamp.source == stamp_source::software ? "software " : "hardware ";
          note(sent, source + std::to_string(stamp.ticks));
        },
    .released = [](packet& sent) { note(sent, "released"); },
};

}  // namespace

host_state host;

void* memory_allocate(size_t size) {
  if (host.allocations++ == host.failing_allocation) return nullptr;
  ++host.live_blocks;
  void* block = operator new (size, std::align_val_t{cache_line_size});
  return std::memset(block, 0xee, size);  // Nobody may count on zeros.
}

void memory_free(void* block) {
  --host.live_blocks;
  operator delete (block, std::align_val_t{cache_line_size});
}

unsigned processor_count() { return host_processors; }
unsigned current_processor() { return this_processor; }
void become_processor(unsigned number) { this_processor = number; }

uint64_t clock_ticks() { return host.ticks; }

void get_random_bytes(void* buffer, size_t size) { std::memset(buffer, host.random_byte, size); }

void cond_resched() {
  // No test contends for a lock, so a long wait is one for a lock of the waiter's own.
  constexpr int patience = 100'000;
  if (++host.reschedules > patience) panic("deadlock");
}

void panic(const char* reason) {
  std::fprintf(stderr, "panic: %s\n", reason);
  std::abort();
}

std::vector<std::string> device_names() {
  std::vector<std::string> names;
  for (auto* dev = first_device(); dev; dev = dev->next) names.emplace_back(dev->name);
  return names;
}

void host_kernel::expect_nothing_left() {
  EXPECT_EQ(first_device(), nullptr);
  EXPECT_EQ(link_type_find("dummy"), nullptr);
  EXPECT_FALSE(routing_lock_held());
  EXPECT_EQ(host.live_blocks, 0);
}

watched_packet::watched_packet(uint32_t size, uint8_t transmit_flags) : packet{} {
  length = size;
  shared.transmit_flags = transmit_flags;
  sender = &watcher;
}

}  // namespace quarn
