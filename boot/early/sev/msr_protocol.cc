#include "early/sev/msr_protocol.h"

#include <algorithm>

namespace boot {
namespace {

// The low 12 bits of the register.
enum class message : uint64_t {
  information = 0x001,
  information_request = 0x002,
  cpuid_request = 0x004,
  cpuid_response = 0x005,
  register_request = 0x012,
  register_response = 0x013,
  page_state_request = 0x014,
  page_state_response = 0x015,
  run_level_request = 0x016,
  run_level_response = 0x017,
  features_request = 0x080,
  features_response = 0x081,
  termination_request = 0x100,
};
constexpr unsigned code_bits = 12;

struct response {
  uint64_t value;

  bool is(message code) const { return value % bit(code_bits) == static_cast<uint64_t>(code); }
  bool is_success(message code) const { return is(code) && high_half(value) == 0; }
  uint64_t data() const { return value >> code_bits; }
};

response exchange(message request, uint64_t fields, cpu::service_registers& registers) {
  cpu::write_msr(ghcb_msr, static_cast<uint64_t>(request) | fields);
  registers = cpu::vmgexit(registers);
  return {cpu::read_msr(ghcb_msr)};
}

response exchange(message request, uint64_t fields = 0) {
  cpu::write_msr(ghcb_msr, static_cast<uint64_t>(request) | fields);
  cpu::vmgexit();
  return {cpu::read_msr(ghcb_msr)};
}

// For requests that can come while the register names a GHCB page, ours or the firmware's.
class msr_saved {
 public:
  msr_saved() = default;
  msr_saved(const msr_saved&) = delete;
  ~msr_saved() { cpu::write_msr(ghcb_msr, value_); }

 private:
  uint64_t value_ = cpu::read_msr(ghcb_msr);
};

// It is negotiated before the move.
[[gnu::section(".data")]] uint16_t ghcb_protocol = 0;

}  // namespace

void sev_guest_abort(sev_reason reason) {
  exchange(message::termination_request, reason_set(reason) << 12 | reason_code(reason) << 16);
  cpu::halt_forever();
}

bool ghcb_protocol_negotiate() {
  constexpr uint16_t our_lowest = 1, our_highest = 2;
  const response answer = exchange(message::information_request);
  const auto highest = static_cast<uint16_t>(answer.value >> 48);
  const auto lowest = static_cast<uint16_t>(answer.value >> 32);
  if (!answer.is(message::information) || highest < our_lowest || lowest > our_highest) {
    return false;
  }
  ghcb_protocol = std::min(highest, our_highest);
  return true;
}

uint16_t ghcb_protocol_version() { return ghcb_protocol; }

uint64_t ghcb_hypervisor_features() {
  const response answer = exchange(message::features_request);
  return answer.is(message::features_response) ? answer.data() : 0;
}

bool ghcb_msr_cpuid_register(uint32_t leaf, uint32_t index, uint32_t& value) {
  const response answer = exchange(message::cpuid_request, join_halves(index << 30, leaf));
  if (!answer.is(message::cpuid_response)) return false;
  value = high_half(answer.value);
  return true;
}

void ghcb_register(uint64_t page) {
  const response answer = exchange(message::register_request, page);
  if (!answer.is(message::register_response) || answer.data() != page / page_size) {
    sev_guest_abort(sev_reason::ghcb_registration);
  }
}

void ghcb_msr_page_state_change(uint64_t page, page_state state) {
  constexpr unsigned state_shift = 52;
  const uint64_t frame = align_down(page, page_size) % bit(state_shift);
  const msr_saved saved;
  const response answer =
      exchange(message::page_state_request, frame | static_cast<uint64_t>(state) << state_shift);
  if (!answer.is_success(message::page_state_response)) {
    sev_guest_abort(sev_reason::page_state_change);
  }
}

bool ghcb_msr_run_service_module(cpu::service_registers& registers) {
  constexpr uint64_t most_privileged_level = 0;
  const msr_saved saved;
  return exchange(message::run_level_request, most_privileged_level << 32, registers)
      .is_success(message::run_level_response);
}

}  // namespace boot
