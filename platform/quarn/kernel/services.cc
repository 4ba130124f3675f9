// The machine as modules see it: one processor, with nothing else to do.

#include "quarn/services.h"

#include "kernel/console.h"

namespace quarn {

unsigned processor_count() { return 1; }

unsigned current_processor() { return 0; }

void cond_resched() {}

uint64_t clock_ticks() { return __builtin_ia32_rdtsc(); }

// Good enough to tell addresses apart, and not for secrets.
void get_random_bytes(void* buffer, size_t size) {
  constexpr uint64_t golden_ratio = 0x9e3779b97f4a7c15;
  static uint64_t state;
  for (uint8_t& byte : std::span(static_cast<uint8_t*>(buffer), size)) {
    state = (state + clock_ticks()) * golden_ratio;
    byte = state >> 56;  // The best-mixed bits.
  }
}

void panic(const char* reason) {
  report("panic", reason);
  power_off();
}

}  // namespace quarn
