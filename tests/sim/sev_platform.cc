/*
 * Plays the other side of an encrypted guest: the processor's SEV instructions, the hypervisor
 * and, on request, a service module. The constructor hooks these into a machine. Once an interrupt
 * table is loaded, CPUID becomes a #VC that goes to the boot code's own handler, and each VMGEXIT
 * arrives in serve_msr(), which answers in the GHCB MSR or through the GHCB page. PVALIDATE,
 * page-state requests and the service module all act on the same record of page states, so a step
 * taken out of order shows up as a failed expectation.
 */
#include "sim/sev_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "early/sev/vc_handler.h"

// Only their addresses are used, to recognize which handler a gate names.
extern "C" void vc_entry_early(), vc_entry_full();

namespace boot::sim {
namespace {

// Bits 12 to 51, the address part of a page-table entry.
constexpr uint64_t frame_bits = bit(52) - page_size;

// The GHCB page.
const std::map<std::string, uint64_t> field_offsets = {
    {"xss", 0x140},  {"rax", 0x1f8},   {"rcx", 0x308},   {"rdx", 0x310},     {"rbx", 0x318},
    {"exit", 0x390}, {"info1", 0x398}, {"info2", 0x3a0}, {"scratch", 0x3a8}, {"xcr0", 0x3e8}};
// The bitmap's 16 bytes cover the first 1024 bytes of the page, so every field above has a bit.
constexpr uint64_t valid_bitmap = 0x3f0, shared_buffer = 0x800, shared_buffer_size = 0x7f0;
constexpr uint64_t version_field = 0xffa, usage_field = 0xffc;

// The bitmap has one bit for each 8 bytes.
uint8_t& valid_byte(uint64_t ghcb, uint64_t offset) {
  // For "rax" at 0x1f8 this is byte 7 of the bitmap, and valid_bit() gives bit 7 in it.
  return *at<uint8_t>(ghcb + valid_bitmap + offset / 64);
}
uint8_t valid_bit(uint64_t offset) { return bit(offset / 8 % 8); }

ghcb_fields read_fields(uint64_t ghcb) {
  ghcb_fields fields;
  for (const auto& [name, offset] : field_offsets) {
    // A field that is not marked valid stays out of the map, so its absence later means that the
    // guest did not offer it.
    if (valid_byte(ghcb, offset) & valid_bit(offset)) fields[name] = load<uint64_t>(ghcb + offset);
  }
  return fields;
}

void write_fields(uint64_t ghcb, const ghcb_fields& fields) {
  // The marks of the request go first, so that just the answered fields are valid afterwards.
  std::memset(at(ghcb + valid_bitmap), 0, 16);
  for (const auto& [name, value] : fields) {
    const uint64_t offset = field_offsets.at(name);
    store(ghcb + offset, value);
    valid_byte(ghcb, offset) |= valid_bit(offset);
  }
}

// A missing field fails the test but counts as 0, so the exchange can go on.
uint64_t needed(const ghcb_fields& request, const std::string& name) {
  EXPECT_TRUE(request.contains(name)) << name << " is not marked valid";
  return request.contains(name) ? request.at(name) : 0;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const termination& reason) {
  return out << "set " << reason.set << ", code " << reason.code << ", detail "
             << testing::PrintToString(reason.detail);
}

// The processor.

sev_platform::sev_platform(machine& pc, uint64_t status) : pc_(pc) {
  constexpr uint32_t has_sev = bit(1), no_permission = 2;
  // The highest extended leaf must reach the encryption leaf, or code that checks the range would
  // not look there.
  pc.cpuid(0x80000000).eax = encryption_leaf;
  pc.cpuid(encryption_leaf) = {has_sev, encryption_bit, 0, 0};
  pc.msrs[status_msr] = status;
  // Bit 1 of the status is SEV-ES. Without it there is no #VC and no GHCB, and the machine keeps
  // its own hooks.
  if (!(status & bit(1))) return;

  // The register has to exist, because reading an absent MSR fails the test.
  pc.msrs[ghcb_msr] = 0;
  pc.on_cpuid = std::bind_front(&sev_platform::execute_cpuid, this);
  pc.on_vmgexit = [this](cpu::service_registers& registers) {
    // The response replaces the request in the MSR, where the guest reads it after the exit.
    pc_.msrs[ghcb_msr] = serve_msr(pc_.msrs[ghcb_msr], registers);
  };
  pc.on_rmpadjust = [this](uint64_t address, uint64_t attributes) -> uint32_t {
    // The boot code has no handler for #UD, so the machine would reset.
    if (!is_snp()) sim::fail_as_unexpected("#UD of RMPADJUST outside SNP");
    EXPECT_TRUE(is_aligned(address, page_size) && state_of(address) == page::validated);
    EXPECT_EQ(attributes, 1);
    // With a service module present the guest does not run at privilege level 0, so the
    // instruction is refused. Otherwise it succeeds.
    return calling_area ? no_permission : 0;
  };
  pc.on_pvalidate = [this](uint64_t address, bool validate) {
    EXPECT_EQ(calling_area, 0) << "PVALIDATE needs privilege level 0";
    // While CR3 is 0 there are no page tables to walk, and the mapping is not checked.
    EXPECT_TRUE(!pc_.cr3 || is_mapped_encrypted(address)) << "PVALIDATE needs a private mapping";
    return set_validated(address, validate);
  };
}

bool sev_platform::is_snp() const { return pc_.msrs[status_msr] & bit(2); }

cpu::cpuid_result sev_platform::execute_cpuid(uint32_t leaf, uint32_t subleaf) {
  // Before an interrupt table is loaded there is no handler to call, so the machine's leaves
  // answer directly.
  if (!pc_.idt.limit) return pc_.cpuid(leaf, subleaf);
  // The two bytes are the CPUID opcode. The handler gets their address as the instruction pointer
  // and has to move it past them, which is checked below.
  static constexpr uint8_t code[insn_max_length] = {0x0f, 0xa2};
  exc_frame frame{};
  frame.rax = leaf, frame.rcx = subleaf, frame.rip = address_of(code);
  raise_vc(frame, vm_exit::cpuid);
  EXPECT_EQ(frame.rip, address_of(code + 2));
  return {low_half(frame.rax), low_half(frame.rbx), low_half(frame.rcx), low_half(frame.rdx)};
}

void sev_platform::raise_vc(exc_frame& frame, uint64_t exit_code) {
  constexpr uint64_t vector = 29, gate_size = 16;
  const uint64_t gate = pc_.idt.base + vector * gate_size;
  // A gate splits the handler's address: bits 0 to 15 are at offset 0 and the rest starts at
  // offset 6. For 0x12345678 these hold 0x5678 and 0x1234. The C++ handler is then called
  // directly, without the assembly entry.
  const uint64_t entry = load<uint16_t>(gate) | load<uint64_t>(gate + 6) << 16;
  if (entry == address_of(vc_entry_early)) return vc_handler_early(frame, exit_code);
  if (entry == address_of(vc_entry_full)) return vc_handler(frame, exit_code);
  fail_as_unexpected("#VC without a gate");
}

// Walks the four levels from CR3 and stops early at an absent entry or a large page, returning the
// entry it stopped at. For address 0x200000 the index is 0 on the first two levels and 1 on the
// third.
uint64_t sev_platform::page_entry(uint64_t address) const {
  constexpr uint64_t present = bit(0), large = bit(7);
  uint64_t entry = pc_.cr3;
  for (int shift = 39; shift >= 12; shift -= 9) {
    // The encryption bit is not part of the address in host memory, so it is masked off before the
    // table is read.
    entry = at<uint64_t>(entry & frame_bits & ~bit(encryption_bit))[(address >> shift) % 512];
    if (!(entry & present) || (entry & large)) break;
  }
  return entry;
}

bool sev_platform::is_mapped_encrypted(uint64_t address) const {
  return page_entry(address) & bit(encryption_bit);
}

sev_platform::page sev_platform::state_of(uint64_t address) const {
  // Pages that nothing has touched count as validated, so the map holds only those that were
  // withheld or changed.
  return pages_.contains(address) ? pages_.at(address) : page::validated;
}

void sev_platform::withhold(uint64_t start, uint64_t end) {
  // The end is exclusive. The start must be page-aligned, because the states are looked up by page
  // address.
  for (; start < end; start += page_size) pages_[start] = page::hypervisors;
}

cpu::pvalidate_result sev_platform::set_validated(uint64_t address, bool validate) {
  constexpr uint32_t bad_input = 1;
  EXPECT_TRUE(is_snp() && is_aligned(address, page_size));
  const page before = state_of(address), after = validate ? page::validated : page::assigned;
  if (before == page::hypervisors) return {bad_input, false};
  pages_[address] = after;
  // The second value reports that the page was already in the requested state, as PVALIDATE does
  // with the carry flag.
  return {0, before == after};
}

// The hypervisor.

uint64_t sev_platform::serve_msr(uint64_t request, cpu::service_registers& registers) {
  constexpr uint64_t lowest_version = 1, highest_version = 2;
  constexpr uint64_t snp_and_privilege_levels = bit(0) | bit(5);
  EXPECT_FALSE(ended) << "the guest goes on after its end";
  // The low 12 bits select the request and the rest is its data. A GHCB address is page-aligned
  // and so needs no separate encoding.
  const msr_request kind{request % page_size};
  const uint64_t data = align_down(request, page_size);
  msr_requests.push_back(kind);
  // A false response stands in for the whole service, so the request has no other effect than
  // being logged.
  if (false_responses.contains(kind)) return false_responses[kind];

  switch (kind) {
    case msr_request::page: serve_page(request); return request;
    case msr_request::information:
      EXPECT_EQ(data, 0);
      // Highest version in bits 48 to 63, lowest in bits 32 to 47 and the response code at the
      // bottom: 0x0002000100000001.
      return highest_version << 48 | lowest_version << 32 | 0x001;
    // The feature bits start at bit 12, so bits 0 and 5 make the response 0x21081.
    case msr_request::features: EXPECT_EQ(data, 0); return snp_and_privilege_levels << 12 | 0x081;
    case msr_request::cpuid: {
      // The leaf is in the high half and the register number in bits 30 and 31, so everything
      // between must be zero. Number 1 picks ebx, whose value goes back in the high half.
      EXPECT_EQ(data % bit(30), 0);
      const auto values = std::bit_cast<std::array<uint32_t, 4>>(pc_.cpuid(high_half(data)));
      return join_halves(low_half(data) | 0x005, values[low_half(data) >> 30]);
    }
    case msr_request::registration: registered_ghcb = data; return data | 0x013;
    // The operation sits above the address, from bit 52 on. The response carries no error bits.
    case msr_request::page_state: change_page_state(data & frame_bits, data >> 52); return 0x015;
    case msr_request::run_level:
      EXPECT_EQ(data, 0);
      run_service_module(registers);
      return 0x017;
    // The reason set is in bits 12 to 15 and the code above it: data 0x21000 means set 1, code 2.
    case msr_request::termination: ended = {data >> 12 & 0xf, data >> 16}; return request;
  }
  fail_as_unexpected("request in the GHCB MSR");
}

void sev_platform::change_page_state(uint64_t address, uint64_t operation) {
  constexpr uint64_t to_private = 1, to_shared = 2;
  ASSERT_TRUE(is_snp() && (operation == to_private || operation == to_shared));
  // A page that becomes private must still be the hypervisor's, and is then assigned but not yet
  // validated. A page to be shared must be assigned, so the guest has to withdraw its validation
  // first.
  EXPECT_EQ(state_of(address), operation == to_private ? page::hypervisors : page::assigned)
      << "page " << std::hex << address;
  pages_[address] = operation == to_private ? page::assigned : page::hypervisors;
}

void sev_platform::serve_page(uint64_t address) {
  EXPECT_FALSE(is_mapped_encrypted(address)) << "the hypervisor cannot read the GHCB";
  if (is_snp()) {
    // Under SNP the guest must have registered this very page and made it shared before using it.
    EXPECT_EQ(address, registered_ghcb);
    EXPECT_EQ(state_of(address), page::hypervisors);
  }
  ghcb_fields& request = page_requests.emplace_back(read_fields(address));
  const uint64_t info1 = needed(request, "info1"), info2 = needed(request, "info2");
  if (needed(request, "exit") == vm_exit::termination) {
    // Here the reason set is the low 4 bits and the code starts at bit 4. The guest gets no
    // answer.
    ended = {info1 & 0xf, info1 >> 4, info2};
    return;
  }
  // The highest version that both sides know.
  const uint64_t offered = false_responses.contains(msr_request::information)
                               ? false_responses[msr_request::information] >> 48
                               : 2;
  // If a test falsifies the version response, the guest has to follow it: an offer of 1 requires
  // 1, and an offer of 3 still requires 2.
  EXPECT_EQ(load<uint16_t>(address + version_field), std::min<uint64_t>(offered, 2));
  EXPECT_EQ(load<uint32_t>(address + usage_field), 0);

  ghcb_fields answer = answer_to(request, address);
  // Zero in both means success. The test's change comes afterwards, so it can falsify these as
  // well.
  answer["info1"] = answer["info2"] = 0;
  if (change_answer) change_answer(answer);
  write_fields(address, answer);
  // The page is shared: the guest must set these again for each exit.
  store<uint16_t>(address + version_field, 0xffff);
  store<uint32_t>(address + usage_field, 0xffffffff);
}

ghcb_fields sev_platform::answer_to(const ghcb_fields& request, uint64_t address) {
  switch (needed(request, "exit")) {
    case vm_exit::rdtsc: return {{"rax", tsc_low}, {"rdx", tsc_high}};
    case vm_exit::rdtscp: return {{"rax", tsc_low}, {"rdx", tsc_high}, {"rcx", processor_id}};
    case vm_exit::port_io: return serve_port(request, address);
    case vm_exit::cpuid: {
      // The value is not used, but the guest must pass XCR0 along with a CPUID request.
      needed(request, "xcr0");
      const auto [eax, ebx, ecx, edx] = pc_.cpuid(needed(request, "rax"), needed(request, "rcx"));
      return {{"rax", eax}, {"rbx", ebx}, {"rcx", ecx}, {"rdx", edx}};
    }
    default: ADD_FAILURE() << "unknown exit code"; return {};
  }
}

ghcb_fields sev_platform::serve_port(const ghcb_fields& request, uint64_t address) {
  // Bits 4 to 6 are a size flag that equals the number of bytes: 1, 2 or 4. With info1 at 0x14 and
  // info2 at 5, the request is a string output of five single bytes.
  const uint64_t info = request.at("info1"), element_size = info >> 4 & 7;
  const bool input = info & bit(0), string = info & bit(2);
  const uint64_t size = string ? element_size * request.at("info2") : element_size;

  // What an input leaves of the register is junk.
  uint64_t rax = input ? UINT64_MAX : string ? 0 : needed(request, "rax");
  char* data = string ? at<char>(address + shared_buffer) : reinterpret_cast<char*>(&rax);
  if (string) {
    EXPECT_EQ(needed(request, "scratch"), address_of(data));
    // Ending the run here keeps the copies below inside the shared buffer.
    if (size > shared_buffer_size) fail_as_unexpected("transfer beyond the shared buffer");
  }
  if (!input) {
    port_output.append(data, size);
    return {};
  }
  // A plain input overwrites just the low bytes of rax: one byte 0x41 gives 0xffffffffffffff41, so
  // the handler has to merge it into the guest's register itself.
  EXPECT_EQ(port_input.copy(data, size), size) << "there is no more input";
  port_input.erase(0, size);
  return string ? ghcb_fields{} : ghcb_fields{{"rax", rax}};
}

// The service module.

void sev_platform::add_service_module() { calling_area = pc_.allocate(page_size); }

void sev_platform::run_service_module(cpu::service_registers& registers) {
  constexpr uint64_t call_pvalidate = 1, validate = bit(2), pvalidate_failed = 0x80001000;
  ASSERT_NE(calling_area, 0) << "there is no service module";
  EXPECT_FALSE(pc_.interrupts);
  // The first byte of the calling area is the pending flag. The guest must set it, and clearing it
  // shows that the call was taken.
  EXPECT_EQ(std::exchange(*at<uint8_t>(calling_area), 0), 1) << "no call is pending";
  ASSERT_EQ(registers.rax, call_pvalidate);
  ASSERT_EQ(registers.rcx, calling_area + 8);

  // The request address must be kept, since the next line overwrites the registers. Apart from the
  // zero they return all ones, so a guest that relies on their old values fails.
  const uint64_t request = registers.rcx;
  registers = {0, UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
  // Each queued refusal answers one call and leaves the page states alone.
  if (!service_refusals.empty()) {
    registers.rax = service_refusals.front();
    return service_refusals.pop_front();
  }
  EXPECT_EQ(load<uint16_t>(request), 1) << "the number of entries";
  EXPECT_EQ(load<uint16_t>(request + 2), 0) << "the next entry";
  const auto entry = load<uint64_t>(request + 8);
  // The entry is the page address with the validate flag in bit 2: 0x5004 asks to validate the
  // page at 0x5000.
  const auto [status, unchanged] = set_validated(entry & ~validate, entry & validate);
  store<uint16_t>(request + 2, 1);
  // A page already in the requested state counts as a failure too, not just a bad status.
  if (status || unchanged) registers.rax = pvalidate_failed;
}

}  // namespace boot::sim
