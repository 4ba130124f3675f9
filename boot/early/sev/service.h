// The service module (AMD's SVSM standard). A guest that does not run at VM privilege level 0 may
// not validate pages itself, and asks this more privileged part of itself.
#pragma once

#include <stdint.h>

namespace boot {

inline constexpr uint8_t sev_vmpl_unknown = 0xff;  // Not 0, but no secrets page has said more.

void sev_service_use(uint8_t guest_vmpl, uint64_t calling_area_address);
// The level alone, before the calling area has passed its checks.
void sev_service_level_set(uint8_t guest_vmpl);
bool sev_service_in_use();

// Validates or rescinds one 4 KiB page. A failure ends the guest.
void sev_service_pvalidate(uint64_t page, bool validate);

}  // namespace boot
