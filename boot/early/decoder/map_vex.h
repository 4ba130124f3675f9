// The opcode maps that no escape byte reaches: the VEX and EVEX maps 4 to 7, after Intel's APX,
// AVX512-FP16 and AVX10.2 references, and the XOP maps 8 to 10, after the AMD APM.
#pragma once

#include "early/decoder/map_notation.h"

namespace boot::opcode_maps {

constexpr uint32_t sized_evex = evex | sized_by_pp;

// The integer instructions that APX gives an EVEX form.
constexpr row map_4[] = {
    // ADD, OR, ADC, SBB, AND, SUB, XOR, CCMP
    {"00 02 08 0a 10 12 18 1a 20 22 28 2a 30 32 38 3a", np, modrm | evex},
    {"01 03 09 0b 11 13 19 1b 21 23 29 2b 31 33 39 3b", np | p66, modrm | sized_evex},

    {"24 2c 6b", np | p66, modrm | ib | sized_evex},  // SHLD, SHRD, IMUL
    {"40-4f", np | p66, modrm | sized_evex},          // CMOVcc, CFCMOVcc
    {"40-4f", pf2, modrm | evex},                     // SETcc
    {"60 61", np | p66, modrm | sized_evex},          // MOVBE
    {"65", p66, modrm | evex},                        // WRUSS
    {"66", np | p66 | pf3, modrm | evex},             // WRSS, ADCX, ADOX
    {"69", np | p66, modrm | iz | sized_evex},        // IMUL

    {"80", any, extended_by(group::arithmetic) | ib | evex},
    {"81", any, extended_by(group::arithmetic) | iz | sized_evex},
    {"83", any, extended_by(group::arithmetic) | ib | sized_evex},
    {"84 8a", np, modrm | evex},                               // CTEST, MOVRS
    {"85 88 8b", np | p66, modrm | sized_evex},                // CTEST, POPCNT, MOVRS
    {"8f", any, extended_by(group::pop) | operand_64 | evex},  // POP2
    {"a5 ad af", np | p66, modrm | sized_evex},                // SHLD, SHRD, IMUL

    {"c0", any, extended_by(group::shift) | ib | evex},
    {"c1", any, extended_by(group::shift) | ib | sized_evex},
    {"d0 d2", any, extended_by(group::shift) | evex},
    {"d1 d3", any, extended_by(group::shift) | sized_evex},

    {"f0 f9", np, modrm | evex},                 // CRC32, MOVDIRI
    {"f0-f2", pf3, modrm | evex},                // INVEPT, INVVPID, INVPCID
    {"f1 f4 f5", np | p66, modrm | sized_evex},  // CRC32, TZCNT, LZCNT
    {"f6", any, extended_by(group::unary_byte) | evex},
    {"f7", any, extended_by(group::unary) | sized_evex},
    {"f8", p66 | pf3 | pf2, modrm | evex},  // MOVDIR64B, ENQCMD, UWRMSR, URDMSR
    {"fc", each, modrm | evex},             // AADD, AAND, AXOR, AOR
    {"fe", any, extended_by(group::step_byte) | evex},
    {"ff", any, extended_by(group::step_or_branch) | sized_evex},  // INC, DEC, PUSH2
};

// Mostly the short floating-point formats, at the opcodes that map 1 has for the long ones.
constexpr row map_5[] = {
    {"10 11", pf3, modrm | evex},                      // VMOVSH
    {"18 1b 74", np | pf3 | pf2, modrm | evex},        // VCVTxPH2HF8(S), VCVTxPH2BF8S
    {"1d", np | p66, modrm | evex},                    // VCVTSS2SH, VCVTPS2PHX
    {"1e", pf2, modrm | evex},                         // VCVTHF82PH
    {"2a 2c 2d", pf3, modrm | evex},                   // VCVTSI2SH, VCVT(T)SH2SI
    {"2e 2f", np | pf3, modrm | evex},                 // V(U)COMISH, V(U)COMXSH
    {"2f", p66, modrm | evex},                         // VCOMISBF16
    {"51 58 59 5c-5f", np | p66 | pf3, modrm | evex},  // VSQRT, VADD to VMAX
    {"5a", each, modrm | evex},                        // to and from double precision
    {"5b", np | p66 | pf3, modrm | evex},              // VCVTDQ2PH, VCVT(T)PH2DQ
    {"68-6b", np | p66 | pf2, modrm | evex},           // saturating conversions to bytes
    {"6c 6d", each, modrm | evex},                     // and to wider integers
    {"6e 7e", p66 | pf3, modrm | evex},                // VMOVW
    {"6f", pf3 | pf2, modrm | evex},                   // VMOVRS
    {"78 79", np | p66 | pf3, modrm | evex},           // VCVT(T)PH2UDQ, VCVT(T)SH2USI
    {"7a", p66 | pf2, modrm | evex},                   // VCVTTPH2QQ, VCVTUDQ2PH
    {"7b", p66 | pf3, modrm | evex},                   // VCVTPH2QQ, VCVTUSI2SH
    {"7c", np | p66, modrm | evex},                    // VCVTTPH2(U)W
    {"7d", each, modrm | evex},                        // VCVTPH2(U)W, VCVT(U)W2PH
    {"fd", each, modrm | vex},                         // TDPxF8PS
};

// Likewise for map 2.
constexpr row map_6[] = {
    {"13", np | p66, modrm | evex},                             // VCVTSH2SS, VCVTPH2PSX
    {"2c 2d 42 43 4c-4f", p66, modrm | evex},                   // VSCALEF, VGETEXP, VRCP, VRSQRT
    {"2c 42 4c 4e", np, modrm | evex},                          // the same on BF16
    {"56 57 d6 d7", pf3 | pf2, modrm | evex},                   // VF(C)MADDC, VF(C)MULC
    {"96-9f a6-af b6-bf", p66, modrm | evex},                   // VFMADDSUB132 to VFNMSUB231
    {"98 9a 9c 9e a8 aa ac ae b8 ba bc be", np, modrm | evex},  // the same on BF16
};

constexpr row map_7[] = {
    {"f6 f8", pf3 | pf2, modrm | id | vex},  // WRMSRNS, RDMSR, UWRMSR, URDMSR
};

constexpr row map_8[] = {
    {"85-87 8e 8f 95-97 9e 9f", np, modrm | ib | vex},  // VPMACS
    {"a2 a3 a6 b6", np, modrm | ib | vex},              // VPCMOV, VPPERM, VPMADCS
    {"c0-c3", np, modrm | ib | vex},                    // VPROT
    {"cc-cf ec-ef", np, modrm | ib | vex},              // VPCOM, VPCOMU
};

constexpr row map_9[] = {
    {"01", np, extended_by(group::trailing_bits_1) | vex},
    {"02", np, extended_by(group::trailing_bits_2) | vex},
    {"12", np, extended_by(group::profiling) | vex},
    {"80-83", np, modrm | vex},           // VFRCZ
    {"90-9b", np, modrm | vex},           // VPROT, VPSHL, VPSHA
    {"c1-c3 c6 c7 cb", np, modrm | vex},  // VPHADD
    {"d1-d3 d6 d7 db", np, modrm | vex},  // VPHADDU
    {"e1-e3", np, modrm | vex},           // VPHSUB
};

constexpr row map_10[] = {
    {"10", np, modrm | id | vex},  // BEXTR
    {"12", np, extended_by(group::profiling) | id | vex},
};

}  // namespace boot::opcode_maps
