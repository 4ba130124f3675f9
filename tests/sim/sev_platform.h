// What is below an SEV guest: the processor's record of each page's state, the hypervisor and the
// service module. They follow AMD's GHCB and SVSM standards with numbers of their own, and a
// request that breaks the rules fails the test.
#pragma once

#include <deque>
#include <optional>

#include "early/exceptions.h"
#include "sim/machine.h"

namespace boot::sim {

// Values of the status register.
namespace sev_mode {
inline constexpr uint64_t plain = 0b001, es = 0b011, snp = 0b111;
}

// Requests of the MSR protocol.
enum class msr_request : uint64_t {
  page = 0x000,
  information = 0x002,
  cpuid = 0x004,
  registration = 0x012,
  page_state = 0x014,
  run_level = 0x016,
  features = 0x080,
  termination = 0x100,
};

namespace vm_exit {
inline constexpr uint64_t rdtsc = 0x6e, cpuid = 0x72, port_io = 0x7b, rdtscp = 0x87,
                          termination = 0x8000fffe;
}

// The fields of a GHCB page that are marked valid, by name.
using ghcb_fields = std::map<std::string, uint64_t>;

struct termination {
  uint64_t set, code;
  std::optional<uint64_t> detail{};  // Only a request on the GHCB page has one.
  bool operator==(const termination&) const = default;
};
std::ostream& operator<<(std::ostream& out, const termination& reason);

class sev_platform {
 public:
  static constexpr uint64_t encryption_bit = 51;
  static constexpr uint32_t encryption_leaf = 0x8000001f;
  static constexpr uint32_t ghcb_msr = 0xc0010130, status_msr = 0xc0010131;
  static constexpr uint64_t tsc_low = 0x1111, tsc_high = 0x2222, processor_id = 0x3333;

  enum class page { hypervisors, assigned, validated };

  // The hypervisor answers CPUID with the machine's leaves. In an SEV-ES guest the instruction
  // raises #VC once the boot code has loaded an interrupt table; until then the firmware copes.
  sev_platform(machine& pc, uint64_t status);
  sev_platform(const sev_platform&) = delete;

  // Puts the guest at a lower privilege level.
  void add_service_module();

  // Calls the handler that the interrupt table names, for the instruction at the frame's RIP.
  void raise_vc(exc_frame& frame, uint64_t exit_code);

  // The entry that maps the address in the tables in use.
  uint64_t page_entry(uint64_t address) const;

  page state_of(uint64_t address) const;  // At first every page is validated.
  void withhold(uint64_t start, uint64_t end);

  uint64_t calling_area = 0;
  std::deque<uint64_t> service_refusals;  // Results of the next service calls, which do nothing.
  std::string port_input, port_output;    // The bytes of all ports.

  // A hostile hypervisor gives one of these instead of serving the request, or changes an answer.
  std::map<msr_request, uint64_t> false_responses;
  std::function<void(ghcb_fields& answer)> change_answer;

  // What the guest did.
  std::vector<msr_request> msr_requests;
  std::vector<ghcb_fields> page_requests;
  uint64_t registered_ghcb = 0;
  std::optional<termination> ended;

 private:
  bool is_snp() const;
  bool is_mapped_encrypted(uint64_t address) const;
  cpu::cpuid_result execute_cpuid(uint32_t leaf, uint32_t subleaf);
  cpu::pvalidate_result set_validated(uint64_t address, bool validate);

  uint64_t serve_msr(uint64_t request, cpu::service_registers& registers);
  void change_page_state(uint64_t address, uint64_t operation);
  void run_service_module(cpu::service_registers& registers);
  void serve_page(uint64_t address);
  ghcb_fields answer_to(const ghcb_fields& request, uint64_t address);
  ghcb_fields serve_port(const ghcb_fields& request, uint64_t address);

  machine& pc_;
  std::map<uint64_t, page> pages_;
};

}  // namespace boot::sim
