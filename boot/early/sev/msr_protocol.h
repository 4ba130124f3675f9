// The GHCB standard's MSR protocol: requests to the hypervisor that fit in one register, and so
// need no shared page. The hypervisor is not trusted; every answer is checked.
#pragma once

#include "core/cpu.h"

namespace boot {

inline constexpr uint32_t ghcb_msr = 0xc0010130;

// Why the guest asks to be ended: a reason set in the high byte and a code in the low one.
enum class sev_reason : uint16_t {
  // The standard's own set.
  general = 0x000,
  protocol_unsupported = 0x001,
  snp_unsupported = 0x002,
  // Ours.
  ghcb_registration = 0x100,
  page_state_change = 0x101,
  page_validation = 0x102,
  no_privilege_levels = 0x103,
  cpuid_table = 0x104,
  cpuid_request = 0x105,
  secrets_page = 0x106,
  no_service_module = 0x107,
  service_level_zero = 0x108,
  calling_area = 0x109,
};

constexpr uint64_t reason_set(sev_reason reason) { return static_cast<uint16_t>(reason) >> 8; }
constexpr uint64_t reason_code(sev_reason reason) { return static_cast<uint8_t>(reason); }

[[noreturn]] void sev_guest_abort(sev_reason reason);

// The version is 0 until it has been negotiated.
inline constexpr uint16_t ghcb_protocol_for_snp = 2;
bool ghcb_protocol_negotiate();
uint16_t ghcb_protocol_version();

namespace hypervisor_feature {
inline constexpr uint64_t snp = bit(0);
inline constexpr uint64_t privilege_levels = bit(5);
}  // namespace hypervisor_feature

// 0 when the hypervisor does not answer.
uint64_t ghcb_hypervisor_features();

// One of the leaf's four result registers, counted from EAX.
bool ghcb_msr_cpuid_register(uint32_t leaf, uint32_t index, uint32_t& value);

// These two end the guest when they are refused.
enum class page_state : uint64_t { private_to_guest = 1, shared = 2 };
void ghcb_register(uint64_t page);
void ghcb_msr_page_state_change(uint64_t page, page_state state);

// Has the hypervisor run the service module, which takes and gives back the registers.
bool ghcb_msr_run_service_module(cpu::service_registers& registers);

}  // namespace boot
