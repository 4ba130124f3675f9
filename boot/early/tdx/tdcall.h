// Calls into the TDX module: the part of the processor layer that is written in assembly.
#pragma once

#include <stdint.h>

namespace boot {

enum class tdx_leaf : uint64_t { call_host = 0, accept_page = 6 };

struct tdx_call_args {
  uint64_t rcx, rdx, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rdi, rsi;
};

// Both return the module's status, which is 0 for success.
extern "C" {
// Passes the first six registers and brings none back.
uint64_t tdx_tdcall(tdx_leaf leaf, const tdx_call_args& args);

// Passes all registers and brings all back.
uint64_t tdx_tdcall_all_regs(tdx_leaf leaf, tdx_call_args& args);
}

}  // namespace boot
