// Every answer that the protocols do not allow ends the guest, with the reason that belongs to it.

#include "early/confidential/guest.h"
#include "early/sev/ghcb.h"
#include "early/sev/page_state.h"
#include "early/sev/setup.h"
#include "early/sev/status.h"

namespace boot {
namespace {

using sim::ghcb_fields;
using sim::msr_request;
using namespace sim::sev_mode;
namespace vm_exit = sim::vm_exit;

using step = std::function<void(sev_guest&)>;
using code = std::array<uint8_t, 3>;

constexpr uint64_t some_page = 32 * mib;
constexpr uint32_t encryption_leaf = sim::sev_platform::encryption_leaf;
constexpr code cpuid_code{0x0f, 0xa2}, rdtsc_code{0x0f, 0x31}, rdtscp_code{0x0f, 0x01, 0xf9};
constexpr code in_code{0xec}, out_code{0xee}, outs_code{0x6e}, ins_code{0x6c};

// What the guest does.

const step blob = &sev_guest::give_blob, service_module = &sev_guest::give_service_module;
// Pointers to members serve as steps, since std::function calls them on the guest it is given. The
// start is in two halves so that a case can act between them or end in either.
const step start_early = &sev_guest::start_early, start_full = &sev_guest::start_full;
// With the pool empty, the large page around the GHCB cannot be split to share it, so the full
// handler has no GHCB to use.
const step start = &sev_guest::start, no_page_tables = &sev_guest::use_up_page_tables;
const step activate = [](auto&) { ghcb_activate(); };
const step share = [](auto&) { snp_page_shared(some_page); };
const step accept = [](auto& g) {
  // Makes the page one that is still to be accepted. Otherwise it counts as validated, and a
  // PVALIDATE that changes nothing ends the guest as well.
  g.host.withhold(some_page, some_page + page_size);
  snp_page_private(some_page);
};

// The MSR protocol has room for a leaf but not for a sub-leaf, so an SEV-ES guest that still has
// the early handler ends at ask_cpuid(4, 1).
step ask_cpuid(uint32_t leaf, uint32_t subleaf = 0) {
  return [=](auto&) { cpu::cpuid_leaf(leaf, subleaf); };
}

step raise(code bytes, uint64_t exit_code) {
  return [=](auto& g) {
    // String instructions take their memory operand from these registers, and IN and INS need
    // input, so that the cases fail for the reason they name.
    g.frame.rsi = g.frame.rdi = some_page;
    g.host.port_input = "x";
    g.execute({bytes[0], bytes[1], bytes[2]}, exit_code);
  };
}

// What the other side does.

step respond(msr_request request, uint64_t response) {
  // Takes effect from this step on, so its place in the list matters: before start_early it also
  // reaches setup. The code is in the low 12 bits, and features begin at bit 12: 0x1005 has SNP
  // but the wrong code, 0x20081 the right code but no SNP, 0x1081 SNP but no privilege levels.
  // Cases that give 0x015 to a page state request rely on the host doing nothing else: the
  // response looks good, but the page is not handed over.
  return [=](auto& g) { g.host.false_responses[request] = response; };
}

step offer_versions(uint64_t lowest, uint64_t highest, uint64_t response_code = 0x001) {
  // The highest version is in bits 48 to 63 and the lowest in bits 32 to 47, so (1, 2) gives
  // 0x0002000100000001. The ranges 0 to 0 and 3 to 4 share no version with the guest; 1 to 1
  // passes that check but is too old for SNP.
  return respond(msr_request::information, highest << 48 | lowest << 32 | response_code);
}

step leave_out(const char* field) {
  // The answer then looks as if the hypervisor had not supplied the register. This concerns the
  // GHCB page alone, so these steps follow the full start; the early handler's answers come
  // through the MSR and are changed with respond.
  return [=](auto& g) { g.host.change_answer = [=](ghcb_fields& fields) { fields.erase(field); }; };
}

const step demand_exception = [](auto& g) {
  // In the format of SVM's event injection: bit 31 marks the event valid, bit 11 adds an error
  // code, type 3 in bits 8 to 10 is an exception, and the low byte is vector 13.
  constexpr uint64_t general_protection_fault = 0x80000b0d;
  g.host.change_answer = [](ghcb_fields& fields) {
    fields["info1"] = 1, fields["info2"] = general_protection_fault;
  };
};

step entry_count(uint32_t count) {
  // Leaves the entries themselves alone. It needs the blob step earlier in the list, as g.blob is
  // null until then.
  return [=](auto& g) { store(g.blob->cpuid_table_address, count); };
}

// Runs the service module, and then spoils the response.
step after_service_respond(uint64_t response) {
  return [=](auto& g) {
    g.pc.on_vmgexit = [=, &g, serve = g.pc.on_vmgexit](cpu::service_registers& registers) {
      serve(registers);
      // Page state requests use the same MSR but keep their true responses, so the guest has to
      // stop at the module's run and not at one of them.
      if (g.host.msr_requests.back() == msr_request::run_level) g.pc.msrs[ghcb_msr] = response;
    };
  };
}

// Everything else about the call looks like a success.
const step leave_call_pending = [](auto& g) {
  g.pc.on_vmgexit = [&g, serve = g.pc.on_vmgexit](cpu::service_registers& registers) {
    serve(registers);
    // The first byte of the calling area is the flag for a pending call. It is set after serve, so
    // that it overrides what the module left there.
    store<uint8_t>(g.host.calling_area, 1);
  };
};

// Exit code and instruction bytes have to agree, and prefixes count: 0xc5 0xf8 0xa2 ends with
// CPUID's second byte and 0xd5 0x80 0x6e with the byte of OUTS, yet neither is that instruction.
const struct {
  const char* name;
  // A set, a code within it and, in one case, the status bits that the guest does not support: of
  // bits 3, 7 and 40 it names 3 and 40. Without a GHCB that detail cannot be passed on, and the
  // reason is just {0, 2}.
  sim::termination reason;
  uint64_t status;
  std::vector<step> steps;  // The last one ends the guest.
} cases[] = {
    // clang-format off
    {"early: not CPUID's exit code", {0, 0}, es, {start_early, raise(cpuid_code, vm_exit::rdtsc)}},
    {"early: not at a CPUID", {0, 0}, es, {start_early, raise(rdtsc_code, vm_exit::cpuid)}},
    {"early: a sub-leaf", {0, 0}, es, {start_early, ask_cpuid(4, 1)}},
    {"early: another response", {0, 0}, es,
     {start_early, respond(msr_request::cpuid, 0x015), ask_cpuid(1)}},
    {"early: the encryption leaf is hidden", {0, 0}, es,
     {[](auto& g) { g.pc.cpuid(0x80000000).eax = 0x8000001e; }, start_early}},
    {"early: SEV is hidden", {0, 0}, es,
     {[](auto& g) { g.pc.cpuid(encryption_leaf).eax = ~2U; }, start_early}},

    {"no GHCB", {0, 0}, es, {start, no_page_tables, raise(out_code, vm_exit::port_io)}},
    {"an exception, at an unreadable RIP", {0, 0}, es,
     {start, [](auto& g) { g.host.raise_vc(g.frame, 0x4e); }}},
    {"an MSR access", {0, 0}, es, {start, raise({0x0f, 0x32}, 0x7c)}},
    {"bytes that are no instruction", {0, 0}, es,
     {start, raise({0xc5, 0xf8, 0xa2}, vm_exit::cpuid)}},
    {"CPUID's code at an IN", {0, 0}, es, {start, raise(in_code, vm_exit::cpuid)}},
    {"port I/O's code at a CPUID", {0, 0}, es, {start, raise(cpuid_code, vm_exit::port_io)}},
    {"OUTS's byte behind VEX", {0, 0}, es, {start, raise({0xc5, 0xf9, 0x6e}, vm_exit::port_io)}},
    {"OUTS's byte behind REX2", {0, 0}, es, {start, raise({0xd5, 0x80, 0x6e}, vm_exit::port_io)}},
    {"RDTSC's code at an RDTSCP", {0, 0}, es, {start, raise(rdtscp_code, vm_exit::rdtsc)}},
    {"RDTSCP's code at a SWAPGS", {0, 0}, es, {start, raise({0x0f, 0x01, 0xf8}, vm_exit::rdtscp)}},
    {"RDTSC with a secure counter", {0, 0}, snp | bit(11),
     {start, raise(rdtsc_code, vm_exit::rdtsc)}},
    {"CPUID fails", {0, 0}, es, {start, demand_exception, ask_cpuid(1)}},
    {"CPUID without RBX", {0, 0}, es, {start, leave_out("rbx"), ask_cpuid(1)}},
    {"RDTSC fails", {0, 0}, es, {start, demand_exception, raise(rdtsc_code, vm_exit::rdtsc)}},
    {"RDTSC without RDX", {0, 0}, es, {start, leave_out("rdx"), raise(rdtsc_code, vm_exit::rdtsc)}},
    {"RDTSCP without RCX", {0, 0}, es,
     {start, leave_out("rcx"), raise(rdtscp_code, vm_exit::rdtscp)}},
    {"IN without RAX", {0, 0}, es, {start, leave_out("rax"), raise(in_code, vm_exit::port_io)}},
    {"OUT fails", {0, 0}, es, {start, demand_exception, raise(out_code, vm_exit::port_io)}},
    {"INS fails", {0, 0}, es, {start, demand_exception, raise(ins_code, vm_exit::port_io)}},
    {"OUTS fails", {0, 0}, es, {start, demand_exception, raise(outs_code, vm_exit::port_io)}},

    {"versions in another response", {0, 1}, es, {offer_versions(1, 2, 0x005), start_early}},
    {"versions too old", {0, 1}, es, {offer_versions(0, 0), start_early}},
    {"versions too new", {0, 1}, es, {offer_versions(3, 4), start_early}},

    {"the blob's magic, before its table", {0, 2}, snp,
     {blob, entry_count(0), [](auto& g) { g.blob->magic ^= 1; }, start_early}},
    {"SNP with version 1", {0, 2}, snp, {offer_versions(1, 1), start_early}},
    {"features in another response", {0, 2}, snp,
     {respond(msr_request::features, 0x1005), start_early}},
    {"features without SNP", {0, 2}, snp, {respond(msr_request::features, 0x20081), start_early}},
    {"unsupported features", {0, 2, bit(3) | bit(40)}, snp | bit(3) | bit(7) | bit(40),
     {start_early, start_full}},
    {"unsupported features and no GHCB", {0, 2}, snp,
     {start, no_page_tables, [](auto&) { sev_status_word |= bit(3), snp_features_enforce(); }}},

    {"registration in another response", {1, 0}, snp,
     {start, [](auto& g) { respond(msr_request::registration, ghcb_page_address() | 0x015)(g); },
      activate}},
    {"another page is registered", {1, 0}, snp,
     {start, respond(msr_request::registration, some_page | 0x013), activate}},

    {"page state in another response", {1, 1}, snp,
     {start, respond(msr_request::page_state, 0x013), share}},
    {"page state with an error", {1, 1}, snp,
     {start, respond(msr_request::page_state, bit(32) | 0x015), accept}},

    {"the page is not handed over", {1, 2}, snp,
     {start, respond(msr_request::page_state, 0x015), accept}},
    {"the page was validated already", {1, 2}, snp,
     {start, respond(msr_request::page_state, 0x015), [](auto&) { snp_page_private(some_page); }}},
    {"the page to share is not ours", {1, 2}, snp, {start, share, share}},
    {"the service module is not run", {1, 2}, snp,
     {service_module, start, respond(msr_request::run_level, 0x017), share}},
    {"the call is still pending", {1, 2}, snp, {service_module, start, leave_call_pending, share}},
    {"the module's run in another response", {1, 2}, snp,
     {service_module, start, after_service_respond(0x015), share}},
    {"the module's run with an error", {1, 2}, snp,
     {service_module, start, after_service_respond(bit(32) | 0x017), share}},
    {"the service module refuses", {1, 2}, snp,
     {service_module, start, respond(msr_request::page_state, 0x015), accept}},

    {"no privilege levels", {1, 3}, snp,
     {service_module, respond(msr_request::features, 0x1081), start_early}},

    {"no CPUID table", {1, 4}, snp,
     {blob, [](auto& g) { g.blob->cpuid_table_address = 0; }, start_early}},
    {"a short CPUID table", {1, 4}, snp,
     {blob, [](auto& g) { g.blob->cpuid_table_size = 0xfff; }, start_early}},
    {"no entries", {1, 4}, snp, {blob, entry_count(0), start_early}},
    {"too many entries", {1, 4}, snp, {blob, entry_count(65), start_early}},

    {"early: no APIC ID", {1, 5}, snp,
     {blob, start_early, respond(msr_request::cpuid, 0x015), ask_cpuid(1)}},
    {"the APIC ID fails", {1, 5}, snp, {blob, start, demand_exception, ask_cpuid(1)}},
    {"the APIC ID without RDX", {1, 5}, snp, {blob, start, leave_out("rdx"), ask_cpuid(1)}},

    {"no secrets", {1, 6}, snp,
     {service_module, [](auto& g) { g.blob->secrets_address = 0; }, start_early}},
    {"long secrets", {1, 6}, snp,
     {service_module, [](auto& g) { g.blob->secrets_size *= 2; }, start_early}},
    {"empty secrets", {1, 7}, snp, {service_module, [](auto& g) { *g.secrets = {}; }, start_early}},
    {"level 0 in the secrets", {1, 8}, snp,
     {service_module, [](auto& g) { g.secrets->secrets_svsm_vmpl = 0; }, start_early}},
    {"an unaligned calling area", {1, 9}, snp,
     {service_module, [](auto& g) { g.secrets->secrets_svsm_caa += 0x800; }, start_early}},
    // clang-format on
};

TEST(hostile_answers, end_the_guest_with_their_reason) {
  for (const auto& [name, reason, status, steps] : cases) {
    SCOPED_TRACE(name);
    sev_guest guest(status);
    for (const step& next : steps) {
      // Each step but the last has to return, so a guest that ends too early is caught at that
      // step. The last is told by its address, which works because next refers to the vector's own
      // element.
      EXPECT_EQ(guest.pc.run([&] { next(guest); }),
                &next == &steps.back() ? sim::outcome::halted : sim::outcome::returned);
    }
    // Halting alone does not show which check stopped the guest; the reason does.
    EXPECT_EQ(guest.host.ended, reason);
  }
}

}  // namespace
}  // namespace boot
