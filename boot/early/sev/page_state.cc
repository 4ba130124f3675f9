#include "early/sev/page_state.h"

#include "early/sev/msr_protocol.h"
#include "early/sev/service.h"
#include "early/sev/status.h"

namespace boot {
namespace {

// It is set before the move.
[[gnu::section(".data")]] bool snp_touch_after_validate = false;

void set_validated(uint64_t page, bool validated) {
  if (sev_service_in_use()) return sev_service_pvalidate(page, validated);
  // A page that was in that state already may have been swapped behind our back.
  const auto [status, unchanged] = cpu::pvalidate(page, validated);
  if (status != 0 || unchanged) sev_guest_abort(sev_reason::page_validation);
}

// A page is never validated while the hypervisor has it.
void snp_page_state_set(uint64_t page, page_state state) {
  if (state == page_state::shared) set_validated(page, false);
  ghcb_msr_page_state_change(page, state);
  if (state == page_state::shared) return;

  set_validated(page, true);
  if (snp_touch_after_validate) {
    touch(page);
    touch(page + page_size - 1);
  }
}

}  // namespace

void snp_page_private(uint64_t page) {
  if (sev_status_word & sev_status::snp) snp_page_state_set(page, page_state::private_to_guest);
}

void snp_page_shared(uint64_t page) {
  if (sev_status_word & sev_status::snp) snp_page_state_set(page, page_state::shared);
}

void snp_range_private(uint64_t start, uint64_t end) {
  for (uint64_t page = start; page < end; page += page_size) {
    snp_page_state_set(page, page_state::private_to_guest);
  }
}

void snp_set_touch_after_validate(bool needed) { snp_touch_after_validate = needed; }

}  // namespace boot
