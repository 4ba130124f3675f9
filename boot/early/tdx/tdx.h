// Running as an Intel TDX guest.
#pragma once

#include <stdint.h>

namespace boot {

bool tdx_guest_detect();

// In a TDX guest, replaces the port instructions with calls to the host.
void tdx_detect_and_setup();

// Accepts [start, end) in the largest pages possible. On a failure, what was accepted stays so.
bool tdx_accept_range(uint64_t start, uint64_t end);

}  // namespace boot
