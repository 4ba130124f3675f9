// A TDX guest's acceptance of memory.

#include "early/page_table.h"
#include "early/tdx/tdcall.h"
#include "early/tdx/tdx.h"

namespace boot {
namespace {

// Returns the size of the page that it accepted at `start`, or 0. The module refuses a page that is
// larger than the host's mapping of it, so a refusal is followed by the next smaller size.
uint64_t accept_one_page(uint64_t start, uint64_t end) {
  for (int level = 3; level >= 1; --level) {
    const uint64_t size = entry_span(level);
    if (!is_aligned(start, size) || end - start < size) continue;
    tdx_call_args args{};
    args.rcx = start | (level - 1);  // The module counts levels from 0.
    if (tdx_tdcall(tdx_leaf::accept_page, args) == 0) return size;
  }
  return 0;
}

}  // namespace

bool tdx_accept_range(uint64_t start, uint64_t end) {
  while (start < end) {
    const uint64_t accepted = accept_one_page(start, end);
    if (accepted == 0) return false;
    start += accepted;
  }
  return true;
}

}  // namespace boot
