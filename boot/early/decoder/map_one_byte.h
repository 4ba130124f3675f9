// The one-byte opcode map, after the Intel SDM (volume 2, appendix A) and the AMD APM (volume 3,
// appendix A).
#pragma once

#include "early/decoder/map_notation.h"

namespace boot::opcode_maps {

constexpr uint32_t near_branch = operand_64 | refuses_rex2;

constexpr row one_byte[] = {
    // ADD, OR, ADC, SBB, AND, SUB, XOR, CMP
    {"00-03 08-0b 10-13 18-1b 20-23 28-2b 30-33 38-3b", any, modrm},
    {"04 0c 14 1c 24 2c 34 3c", any, ib},
    {"05 0d 15 1d 25 2d 35 3d", any, iz},

    {"06 07 0e 16 17 1e 1f", any, invalid_64},  // PUSH, POP of a segment register
    {"0f", any, encode(escape::map_0f)},
    {"26", any, encode(prefix::es)},
    {"2e", any, encode(prefix::cs)},
    {"36", any, encode(prefix::ss)},
    {"3e", any, encode(prefix::ds)},
    {"27 2f 37 3f", any, invalid_64},     // DAA, DAS, AAA, AAS
    {"40-4f", any, encode(prefix::rex)},  // or INC, DEC
    {"50-5f", any, operand_64},           // PUSH, POP

    {"60 61", any, invalid_64},                 // PUSHA, POPA
    {"62", any, encode(prefix::evex) | modrm},  // or BOUND
    {"63", any, modrm},                         // ARPL, MOVSXD
    {"64", any, encode(prefix::fs)},
    {"65", any, encode(prefix::gs)},
    {"66", any, encode(prefix::operand_size)},
    {"67", any, encode(prefix::address_size)},
    // No operand_64 here: it would override the 0x66 prefix, which shortens this immediate.
    {"68", any, iz},                   // PUSH
    {"69", any, modrm | iz},           // IMUL
    {"6a", any, ib | operand_64},      // PUSH
    {"6b", any, modrm | ib},           // IMUL
    {"6c-6f", any, bare},              // INS, OUTS
    {"70-7f", any, ib | near_branch},  // Jcc

    {"80 83", any, extended_by(group::arithmetic) | ib},
    {"81", any, extended_by(group::arithmetic) | iz},
    {"82", any, extended_by(group::arithmetic) | ib | invalid_64},
    {"84-8e", any, modrm},  // TEST, XCHG, MOV, LEA
    {"8f", any, encode(prefix::xop) | extended_by(group::pop) | operand_64},

    {"90-99 9b 9e 9f", any, bare},                 // XCHG, CBW, CWD, FWAIT, SAHF, LAHF
    {"9a", any, ap | invalid_64},                  // CALL
    {"9c 9d", any, operand_64},                    // PUSHF, POPF
    {"a0-a3", any, memory_offset | refuses_rex2},  // MOV
    {"a4-a7 aa-af", any, refuses_rex2},            // MOVS, CMPS, STOS, LODS, SCAS
    {"a8", any, ib | refuses_rex2},                // TEST
    {"a9", any, iz | refuses_rex2},                // TEST
    {"b0-b7", any, ib},                            // MOV
    {"b8-bf", any, iv},                            // MOV

    {"c0 c1", any, extended_by(group::shift) | ib},
    {"c2", any, iw | operand_64},               // RET
    {"c3 c9", any, operand_64},                 // RET, LEAVE
    {"c4", any, encode(prefix::vex3) | modrm},  // or LES
    {"c5", any, encode(prefix::vex2) | modrm},  // or LDS
    {"c6", any, extended_by(group::move_byte)},
    {"c7", any, extended_by(group::move)},
    {"c8", any, iw | second_immediate},  // ENTER
    {"ca", any, iw},                     // RETF
    {"cb cc cf", any, bare},             // RETF, INT3, IRET
    {"cd", any, ib},                     // INT
    {"ce", any, invalid_64},             // INTO

    {"d0-d3", any, extended_by(group::shift)},
    {"d4", any, ib | invalid_64},            // AAM
    {"d5", any, encode(prefix::rex2) | ib},  // or AAD
    {"d6", any, invalid_64},                 // SALC
    {"d7", any, bare},                       // XLAT
    {"d8-df", any, modrm},                   // x87

    {"e0-e3 eb", any, ib | near_branch},          // LOOPcc, JrCXZ, JMP
    {"e4-e7", any, ib | refuses_rex2},            // IN, OUT
    {"e8 e9", any, iz | near_branch},             // CALL, JMP
    {"ea", any, ap | invalid_64 | refuses_rex2},  // JMP
    {"ec-ef", any, refuses_rex2},                 // IN, OUT

    {"f0", any, encode(prefix::lock)},
    {"f2", any, encode(prefix::repne)},
    {"f3", any, encode(prefix::rep)},
    {"f1 f4 f5 f8-fd", any, bare},  // INT1, HLT, CMC, CLC to STD
    {"f6", any, extended_by(group::unary_byte)},
    {"f7", any, extended_by(group::unary)},
    {"fe", any, extended_by(group::step_byte)},
    {"ff", any, extended_by(group::step_or_branch)},
};

}  // namespace boot::opcode_maps
