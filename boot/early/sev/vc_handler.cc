#include "early/sev/vc_handler.h"

#include "core/cpu_caps.h"
#include "core/error.h"
#include "core/memory.h"
#include "early/sev/cpuid_table.h"
#include "early/sev/status.h"

namespace boot {
namespace {

// The two opcode bytes, as a little-endian word.
constexpr uint16_t cpuid_opcode = 0xa20f;
constexpr uint16_t rdtsc_opcode = 0x310f;
constexpr uint16_t rdtscp_opcode = 0x010f;
constexpr uint8_t rdtscp_modrm = 0xf9;

cpuid_query query_in(const exc_frame& frame) {
  return {.leaf = low_half(frame.rax), .subleaf = low_half(frame.rcx), .answer = {}};
}

void put_answer(exc_frame& frame, const cpu::cpuid_result& answer) {
  frame.rax = answer.eax;
  frame.rbx = answer.ebx;
  frame.rcx = answer.ecx;
  frame.rdx = answer.edx;
}

// The exception proves that SEV is on. A hypervisor that denies it wants us unencrypted.
bool hides_sev(const cpuid_query& query) {
  if (query.leaf == cpuid::highest_extended_leaf) return query.answer.eax < cpuid::encryption;
  return query.leaf == cpuid::encryption && !(query.answer.eax & encryption_leaf::eax_sev);
}

emulation cpuid_from_hypervisor(exc_frame& frame, ghcb& page) {
  // The first use of a capability runs CPUID, and the nested exception uses the page.
  const bool has_shadow_stacks = cpu_has_cap(cpu_cap::shadow_stacks);
  page.start_request();

  if (has_shadow_stacks && frame.rax == cpuid::extended_state && frame.rcx == 1) {
    page.set(ghcb_field::xss, cpu::read_msr(xss_msr));
  }
  if (!ghcb_cpuid(page, frame.rax, frame.rcx)) return emulation::failed;
  frame.rax = page.get(ghcb_field::rax);
  frame.rbx = page.get(ghcb_field::rbx);
  frame.rcx = page.get(ghcb_field::rcx);
  frame.rdx = page.get(ghcb_field::rdx);
  return emulation::done;
}

emulation emulate_cpuid(vc_context& context) {
  auto& [frame, page, insn] = context;
  if (insn.opcode.value != cpuid_opcode) return emulation::failed;

  cpuid_query query = query_in(frame);
  const int result = snp_cpuid_lookup(vc_cpuid_ghcb, &page, query);
  if (result == error::not_available) return cpuid_from_hypervisor(frame, page);
  if (result != 0) return emulation::failed;
  put_answer(frame, query.answer);
  return emulation::done;
}

emulation emulate_time_stamp(vc_context& context, ghcb_exit cause) {
  using enum ghcb_field;
  auto& [frame, page, insn] = context;
  const bool with_processor_id = cause == ghcb_exit::rdtscp;
  const bool matches = with_processor_id
                           ? insn.opcode.value == rdtscp_opcode && insn.modrm.value == rdtscp_modrm
                           : insn.opcode.value == rdtsc_opcode;
  // With a secure counter the hypervisor has no business intercepting these.
  if (!matches || (sev_status_word & sev_status::secure_tsc)) return emulation::failed;

  if (!ghcb_exit_call(page, cause, 0, 0) || !page.are_valid(rax, rdx)) return emulation::failed;
  if (with_processor_id && !page.is_valid(rcx)) return emulation::failed;
  frame.rax = page.get(rax);
  frame.rdx = page.get(rdx);
  if (with_processor_id) frame.rcx = page.get(rcx);
  return emulation::done;
}

// The hypervisor can inject #VC at will, so each case checks that the instruction fits the code.
emulation emulate(vc_context& context, ghcb_exit exit_code) {
  // For an intercepted exception even the instruction's bytes may be unreadable.
  if (exit_code >= ghcb_exit::first_exception && exit_code <= ghcb_exit::last_exception) {
    return emulation::failed;
  }
  uint8_t bytes[insn_max_length];
  memcpy(bytes, at(context.frame.rip), sizeof(bytes));
  if (insn_decode_buffer(context.insn, bytes, sizeof(bytes), insn_mode::bits64) != 0) {
    return emulation::failed;
  }

  switch (exit_code) {
    case ghcb_exit::cpuid: return emulate_cpuid(context);
    case ghcb_exit::port_io: return vc_emulate_port_io(context);
    case ghcb_exit::rdtsc:
    case ghcb_exit::rdtscp: return emulate_time_stamp(context, exit_code);
    default: return emulation::failed;
  }
}

}  // namespace

void vc_handler_early(exc_frame& frame, uint64_t exit_code) {
  if (ghcb_exit{exit_code} != ghcb_exit::cpuid || load<uint16_t>(frame.rip) != cpuid_opcode) {
    sev_guest_abort(sev_reason::general);
  }
  cpuid_query query = query_in(frame);
  int result = snp_cpuid_lookup(ghcb_msr_cpuid_or_abort, nullptr, query);
  if (result == error::not_available) result = ghcb_msr_cpuid(query);
  if (result != 0 || hides_sev(query)) sev_guest_abort(sev_reason::general);

  put_answer(frame, query.answer);
  frame.rip += sizeof(cpuid_opcode);
}

void vc_handler(exc_frame& frame, uint64_t exit_code) {
  ghcb* page = ghcb_activate();
  if (!page) sev_guest_abort(sev_reason::general);
  page->start_request();

  vc_context context{.frame = frame, .page = *page, .insn = {}};
  const emulation result = emulate(context, ghcb_exit{exit_code});
  if (result == emulation::failed) sev_guest_abort(sev_reason::general);
  if (result == emulation::done) frame.rip += context.insn.length;
}

}  // namespace boot
