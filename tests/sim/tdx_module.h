// What is below a TDX guest: the module, which knows the pages that wait to be accepted, and the
// host behind it. A call that breaks the rules of Intel's GHCI fails the test.
#pragma once

#include "sim/machine.h"

namespace boot::sim {

struct address_range {
  uint64_t start, end;
  bool operator==(const address_range&) const = default;
};
std::ostream& operator<<(std::ostream& out, const address_range& range);

class tdx_module {
 public:
  // The host passes port I/O on to the machine's devices.
  explicit tdx_module(machine& pc);
  tdx_module(const tdx_module&) = delete;

  // Memory that the host has mapped, in pages of that size, and the guest has yet to accept.
  void offer(uint64_t start, uint64_t end, uint64_t mapped_page_size = gib);

  uint64_t host_status = 0;
  int calls_to_refuse = 0;  // The module itself refuses that many of the next calls to the host.

  // What the guest did.
  std::vector<address_range> accepted;  // One for each page.
  int host_calls = 0;

 private:
  struct offered_range {
    uint64_t start, end, mapped_page_size;
  };

  uint64_t accept_page(const tdx_call_args& args);
  uint64_t call_host(tdx_call_args& args);

  std::vector<offered_range> offered_;
};

}  // namespace boot::sim
