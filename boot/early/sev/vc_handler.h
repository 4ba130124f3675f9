// The #VC exception. In an SEV-ES guest the hypervisor cannot see our registers, so an instruction
// that it intercepts raises this, and we emulate the instruction with its help. The exception's
// error code is the exit code. What cannot be emulated ends the guest.
#pragma once

#include "early/decoder/insn.h"
#include "early/exceptions.h"
#include "early/sev/ghcb.h"

namespace boot {

extern "C" {
// Before the move: only CPUID, without a GHCB page.
void vc_handler_early(exc_frame& frame, uint64_t exit_code);

// After the move: CPUID, port I/O, RDTSC and RDTSCP.
void vc_handler(exc_frame& frame, uint64_t exit_code);
}

struct vc_context {
  exc_frame& frame;
  ghcb& page;
  insn_record insn;
};

enum class emulation { done, run_again, failed };

emulation vc_emulate_port_io(vc_context& context);

}  // namespace boot
