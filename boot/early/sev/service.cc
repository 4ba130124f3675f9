#include "early/sev/service.h"

#include "core/error.h"
#include "early/sev/msr_protocol.h"

namespace boot {
namespace {

constexpr uint64_t call_pvalidate = 1;
constexpr uint64_t result_incomplete = 0x80000000;
constexpr uint64_t result_busy = 0x80000007;

struct pvalidate_request {
  static constexpr uint64_t validate = bit(2);

  uint16_t entry_count;
  uint16_t next_entry;
  uint32_t reserved;
  uint64_t entry;  // The page's address and the action.
};

// The page through which the two talk. A request can use the room behind its head.
struct calling_area {
  uint8_t call_pending;
  uint8_t reserved[7];
  pvalidate_request request;
};

// These are set before the move.
[[gnu::section(".data")]] uint8_t sev_vmpl = 0;
[[gnu::section(".data")]] calling_area* svsm_calling_area = nullptr;

int sev_service_call_msr(cpu::service_registers registers) {
  // The hypervisor could return without having run the module. Only the module clears the flag.
  svsm_calling_area->call_pending = 1;
  const bool answered = ghcb_msr_run_service_module(registers);
  const bool still_pending =
      __atomic_exchange_n(&svsm_calling_area->call_pending, 0, __ATOMIC_SEQ_CST);

  if (still_pending || !answered) return error::invalid_argument;
  if (registers.rax == result_incomplete || registers.rax == result_busy) return error::try_again;
  return registers.rax == 0 ? 0 : error::invalid_argument;
}

}  // namespace

void sev_service_level_set(uint8_t guest_vmpl) { sev_vmpl = guest_vmpl; }

void sev_service_use(uint8_t guest_vmpl, uint64_t calling_area_address) {
  sev_vmpl = guest_vmpl;
  svsm_calling_area = at<calling_area>(calling_area_address);
}

bool sev_service_in_use() { return sev_vmpl != 0; }

void sev_service_pvalidate(uint64_t page, bool validate) {
  // On the firmware road an interrupt handler could use the calling area too.
  const bool had_interrupts = cpu::interrupts_enabled();
  cpu::disable_interrupts();

  pvalidate_request& request = svsm_calling_area->request;
  request.entry_count = 1;
  request.next_entry = 0;
  request.entry = align_down(page, page_size) | (validate ? pvalidate_request::validate : 0);

  cpu::service_registers service_call{};
  service_call.rax = call_pvalidate;
  service_call.rcx = address_of(&request);
  int result;
  do {
    result = sev_service_call_msr(service_call);
  } while (result == error::try_again);
  if (result != 0) sev_guest_abort(sev_reason::page_validation);

  if (had_interrupts) cpu::enable_interrupts();
}

}  // namespace boot
