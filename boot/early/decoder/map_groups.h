// The opcode groups, by the reg field of the ModRM byte. An entry adds to its opcode's attribute,
// so a group whose members all have the opcode's own form needs no table.
#pragma once

#include "early/decoder/map_notation.h"

namespace boot::opcode_maps {

constexpr row move_byte_group[] = {
    {"0 7", any, modrm | ib},  // MOV, XABORT
};
constexpr row move_group[] = {
    {"0 7", any, modrm | iz},  // MOV, XBEGIN
};
constexpr row unary_byte_group[] = {
    {"0 1", any, modrm | ib},  // TEST
    {"2-7", any, modrm},       // NOT, NEG, MUL, IMUL, DIV, IDIV
};
constexpr row unary_group[] = {
    {"0 1", any, modrm | iz},  // TEST
    {"2-7", any, modrm},       // NOT, NEG, MUL, IMUL, DIV, IDIV
};
constexpr row step_byte_group[] = {
    {"0 1", any, modrm},  // INC, DEC
};
constexpr row step_or_branch_group[] = {
    {"0 1 3 5", any, modrm},             // INC, DEC, far CALL, far JMP
    {"2 4 6", any, modrm | operand_64},  // CALL, JMP, PUSH
};

constexpr row descriptor_group[] = {
    {"0-5", any, modrm},  // SLDT, STR, LLDT, LTR, VERR, VERW
    {"6", pf2, modrm},    // LKGS
};
// The register forms are instructions of their own, RDTSCP among them, and all of one length.
constexpr row system_group[] = {
    {"0-4 6 7", any, modrm},  // SGDT, SIDT, LGDT, LIDT, SMSW, LMSW, INVLPG
    {"5", pf3, modrm},        // RSTORSSP
};
constexpr row prefetch_group[] = {
    {"0-7", any, modrm},  // PREFETCHh, PREFETCHRST2, PREFETCHIT, NOP
};
constexpr row cache_demote_group[] = {
    {"0-7", any, modrm},  // CLDEMOTE, NOP
};
constexpr row control_flow_group[] = {
    {"0-7", any, modrm},  // NOP
    {"1 7", pf3, modrm},  // RDSSP, ENDBR
};

constexpr row shift_words_group[] = {
    {"2 4 6", np, modrm | ib},              // MMX: PSRLW, PSRAW, PSLLW
    {"2 4 6", p66, modrm | ib | also_vex},  // the same on vectors
};
constexpr row shift_dwords_group[] = {
    {"0 1", p66, modrm | ib | evex},        // VPROR, VPROL
    {"2 4 6", np, modrm | ib},              // MMX: PSRLD, PSRAD, PSLLD
    {"2 4 6", p66, modrm | ib | also_vex},  // the same on vectors
};
constexpr row shift_qwords_group[] = {
    {"2 6", np, modrm | ib},                  // MMX: PSRLQ, PSLLQ
    {"2 3 6 7", p66, modrm | ib | also_vex},  // the same on vectors, PSRLDQ, PSLLDQ
};

constexpr row state_or_fence_group[] = {
    {"0 1 4-7", np, modrm},         // FXSAVE, FXRSTOR, XSAVE to CLFLUSH, fences
    {"2 3", np, modrm | also_vex},  // LDMXCSR, STMXCSR
    {"6 7", p66, modrm},            // CLWB, TPAUSE, CLFLUSHOPT
    {"0-6", pf3, modrm},            // RDFSBASE to WRGSBASE, PTWRITE, INCSSP, UMONITOR
    {"6", pf2, modrm},              // UMWAIT
};
constexpr row exchange_or_random_group[] = {
    {"1", any, modrm},          // CMPXCHG8B
    {"3-7", np, modrm},         // XRSTORS, XSAVEC, XSAVES, VMPTRLD, VMPTRST, RDRAND, RDSEED
    {"6 7", p66 | pf3, modrm},  // VMCLEAR, VMXON, SENDUIPI, RDPID
};

constexpr row sparse_prefetch_dword_group[] = {
    {"1 2 5 6", p66, modrm | evex},  // VGATHERPFxD, VSCATTERPFxD
};
constexpr row sparse_prefetch_qword_group[] = {
    {"1 2 5 6", p66, modrm | evex},  // VGATHERPFxQ, VSCATTERPFxQ
};
constexpr row lowest_bit_group[] = {
    {"1-3", np, modrm | vex},  // BLSR, BLSMSK, BLSI
};
constexpr row history_reset_group[] = {
    {"0", any, modrm | ib},  // HRESET
};

constexpr row trailing_bits_1_group[] = {
    {"1-7", np, modrm | vex},  // BLCFILL, BLSFILL, BLCS, TZMSK, BLCIC, BLSIC, T1MSKC
};
constexpr row trailing_bits_2_group[] = {
    {"1 6", np, modrm | vex},  // BLCMSK, BLCI
};
constexpr row profiling_group[] = {
    {"0 1", np, modrm | vex},  // LLWPCB, SLWPCB in map 9 and LWPINS, LWPVAL in map 10
};

}  // namespace boot::opcode_maps
