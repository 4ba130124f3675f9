// An SEV guest, with what its firmware leaves for it and the steps of the legacy road.
#pragma once

#include <gmock/gmock.h>

#include "core/efi_guid.h"
#include "early/sev/cc_blob.h"
#include "sim/sev_platform.h"

namespace boot {

namespace cpu {
inline bool operator==(const cpuid_result& a, const cpuid_result& b) {
  return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}
}  // namespace cpu

// Makes it a boot from 64-bit firmware that has this one configuration table.
void give_config_table(sim::machine& pc, const efi_guid& guid, uint64_t address);

// The console's text after stub_fatal.
inline std::string fatal_text(const std::string& message) {
  return "\n\n" + message + "\n\n -- System halted";
}

struct cpuid_entry {
  uint32_t leaf, subleaf;
  cpu::cpuid_result answer;
  uint64_t xcr0 = 1, xss = 0;
};

struct sev_guest {
  explicit sev_guest(uint64_t status) : host(pc, status) {}

  // A blob whose CPUID table begins with the machine's leaves. A boot data node names it.
  void give_blob();
  void add_blob_node(uint64_t address);
  void add_cpuid_entry(const cpuid_entry& entry);
  // Also gives the blob, whose secrets page tells of the module.
  void give_service_module();

  // The legacy road up to the move, and from there up to the main routine.
  void start_early();
  void start_full();
  void start() { start_early(), start_full(); }

  void use_up_page_tables();

  // Raises #VC at an instruction, with `frame`, and returns how far RIP has moved.
  uint64_t execute(std::initializer_list<uint8_t> code, uint64_t exit_code);

  sim::machine pc;
  sim::sev_platform host;
  cc_blob* blob = nullptr;
  secrets_page* secrets = nullptr;
  exc_frame frame{};
};

}  // namespace boot
