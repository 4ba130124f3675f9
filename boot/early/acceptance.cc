#include "early/acceptance.h"

#include "core/fatal.h"
#include "early/sev/page_state.h"
#include "early/sev/setup.h"
#include "early/tdx/tdx.h"

namespace boot {
namespace {

bool in_tdx_guest() {
  static bool checked, is_guest;
  if (!checked) is_guest = tdx_guest_detect();
  checked = true;
  return is_guest;
}

}  // namespace

void accept_memory_range(uint64_t start, uint64_t end) {
  if (in_tdx_guest()) {
    if (!tdx_accept_range(start, end)) stub_fatal_fmt("TDX: Failed to accept memory\n");
  } else if (snp_active()) {
    snp_range_private(start, end);
  } else {
    stub_fatal("Cannot accept memory: unknown platform\n");
  }
}

}  // namespace boot
