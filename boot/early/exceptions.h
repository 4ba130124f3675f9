// The three exceptions that the legacy road handles, with interrupts off: page faults, NMIs and, in
// an SEV-ES guest, #VC.
#pragma once

#include <stdint.h>

namespace boot {

// What exception_entry.S leaves on the stack. A handler's changes to it take effect on return.
struct exc_frame {
  uint64_t r15, r14, r13, r12, rbp, rbx, r11, r10, r9, r8, rax, rcx, rdx, rsi, rdi;
  uint64_t error_code;
  uint64_t rip, cs, rflags, rsp, ss;
};

extern "C" {
// The interrupt table's states: before the move, after it, and for the kernel.
void idt_load_early();
void idt_load_full();
void idt_teardown();

// Maps the missing 2 MiB page. Any other fault halts with a report.
void pf_handler(exc_frame& frame, uint64_t error_code);

// Only counts.
void nmi_handler(exc_frame& frame, uint64_t error_code);
}

// Says how many NMIs there were, if any.
void nmi_report();

}  // namespace boot
