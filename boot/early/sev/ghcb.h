// The GHCB: the one page that the legacy road shares with the hypervisor, for requests that need
// more than a register.
#pragma once

#include "early/sev/msr_protocol.h"

namespace boot {

// The offsets of the page's 64-bit fields.
enum class ghcb_field : uint16_t {
  xss = 0x140,
  rax = 0x1f8,
  rcx = 0x308,
  rdx = 0x310,
  rbx = 0x318,
  exit_code = 0x390,
  exit_info1 = 0x398,
  exit_info2 = 0x3a0,
  scratch = 0x3a8,
  xcr0 = 0x3e8,
};

enum class ghcb_exit : uint64_t {
  first_exception = 0x40,
  last_exception = 0x5f,
  rdtsc = 0x6e,
  cpuid = 0x72,
  port_io = 0x7b,
  rdtscp = 0x87,
  termination = 0x8000fffe,
};

// The hypervisor can write to the page at any time: read each field once.
struct alignas(page_size) ghcb {
  volatile uint64_t fields[0x3f0 / sizeof(uint64_t)];
  volatile uint64_t valid_bitmap[2];  // One bit for each field.
  uint8_t reserved1[0x400];
  uint8_t shared_buffer[0x7f0];
  uint8_t reserved2[10];
  volatile uint16_t protocol_version;
  volatile uint32_t usage;

  void start_request();
  void set(ghcb_field field, uint64_t value);  // Also marks it valid.
  uint64_t get(ghcb_field field) const;
  bool is_valid(ghcb_field field) const;

  template <typename... Fields>
  bool are_valid(Fields... wanted) const {
    return (is_valid(wanted) && ...);
  }
};
static_assert(sizeof(ghcb) == page_size && offsetof(ghcb, shared_buffer) == 0x800);

// The page, which is shared with the hypervisor on the first call. Null when that fails.
ghcb* ghcb_activate();

// Makes the page private again and unmaps it, so that the kernel inherits no shared memory.
void ghcb_retire();

uint64_t ghcb_page_address();
bool ghcb_page_test(uint64_t address);

// Completes the request that the caller has started and filled, and returns whether the hypervisor
// reports success. The caller must check that the fields it reads are valid.
bool ghcb_exit_call(ghcb& page, ghcb_exit exit_code, uint64_t info1, uint64_t info2);

// Like sev_guest_abort, with 64 bits of detail.
[[noreturn]] void ghcb_terminate(ghcb& page, sev_reason reason, uint64_t detail);

}  // namespace boot
