// The opcode maps behind 0f, 0f 38 and 0f 3a, which are also the VEX and EVEX maps 1 to 3. After
// the Intel SDM, Intel's instruction set extensions and AVX10.2 references, and the AMD APM.
#pragma once

#include "early/decoder/map_notation.h"

namespace boot::opcode_maps {

constexpr row map_0f[] = {
    {"00", any, extended_by(group::descriptor)},
    {"01", any, extended_by(group::system)},
    {"02 03", any, modrm},       // LAR, LSL
    {"05-09 0b 0e", any, bare},  // SYSCALL to WBINVD, UD2, FEMMS
    {"0d", any, extended_by(group::prefetch_write)},
    {"0f", any, modrm | ib},  // 3DNow!, whose opcode comes last

    {"10-12", each, modrm | also_vex},      // MOVUPS, MOVSS, MOVLPS, MOVDDUP
    {"13-17", np | p66, modrm | also_vex},  // MOVLPS, UNPCKxPS, MOVHPS
    {"16", pf3, modrm | also_vex},          // MOVSHDUP
    {"18", any, extended_by(group::prefetch)},
    {"19-1b 1d 1f", any, modrm},  // NOP, BNDxx
    {"1c", any, extended_by(group::cache_demote)},
    {"1e", any, extended_by(group::control_flow)},

    {"20-23", any, modrm},                           // MOV with CRn, DRn
    {"28 29 2b 2e 2f", np | p66, modrm | also_vex},  // MOVAPS, MOVNTPS, UCOMISS, COMISS
    {"2a 2c 2d", np | p66, modrm},                   // CVTPI2PS, CVT(T)PS2PI
    {"2a 2c 2d", pf3 | pf2, modrm | also_vex},       // CVTSI2SS, CVT(T)SS2SI
    {"2b", pf3 | pf2, modrm},                        // MOVNTSS
    {"2e 2f", pf3 | pf2, modrm | evex},              // VUCOMXSS, VCOMXSS

    {"30-35 37", any, refuses_rex2},  // WRMSR, RDTSC to SYSEXIT, GETSEC
    {"38", any, encode(escape::map_0f38)},
    {"3a", any, encode(escape::map_0f3a)},
    {"40-4f", any, modrm},                              // CMOVcc
    {"41 42 44-47 4a 4b", np | p66, modrm | also_vex},  // or KAND to KUNPCK

    {"50 54-57", np | p66, modrm | also_vex},    // MOVMSKPS, ANDPS to XORPS
    {"51 58-5a 5c-5f", each, modrm | also_vex},  // SQRTPS, ADDPS to MAXPS
    {"52 53", np | pf3, modrm | also_vex},       // RSQRTPS, RCPPS
    {"5b", np | p66 | pf3, modrm | also_vex},    // CVTDQ2PS, CVT(T)PS2DQ

    {"60-6b 6e 6f 74-76 7e 7f", np, modrm},          // MMX: PUNPCK, PACK, PCMP, MOVD, MOVQ
    {"60-6f 74-76 7e 7f", p66, modrm | also_vex},    // the same on vectors
    {"6f 7e 7f", pf3, modrm | also_vex},             // MOVDQU, MOVQ
    {"6f 7f", pf2, modrm | evex},                    // VMOVDQU8
    {"70", np, modrm | ib},                          // PSHUFW
    {"70", p66 | pf3 | pf2, modrm | ib | also_vex},  // PSHUFD, PSHUFHW, PSHUFLW
    {"71", any, extended_by(group::shift_words)},
    {"72", any, extended_by(group::shift_dwords)},
    {"73", any, extended_by(group::shift_qwords)},
    {"77", np, also_vex},             // EMMS, VZEROUPPER, VZEROALL
    {"78 79", np, modrm | also_vex},  // VMREAD, VMWRITE, VCVT(T)PS2UDQ
    // EXTRQ and INSERTQ share 78 but have two immediates. One entry cannot give both lengths, so
    // they are refused.
    {"78-7b", p66 | pf3 | pf2, modrm | evex},   // unsigned and 64-bit conversions
    {"79 7c 7d", p66 | pf2, modrm | also_vex},  // or EXTRQ, INSERTQ. HADDPD, HSUBPD

    {"80-8f", any, iz | operand_64 | refuses_rex2},  // Jcc
    {"90-9f", any, modrm},                           // SETcc
    {"90-93 98 99", np | p66, modrm | also_vex},     // or KMOV, KORTEST, KTEST
    {"92 93", pf2, modrm | also_vex},                // or KMOVD, KMOVQ

    {"a0 a1 a8 a9", any, operand_64},  // PUSH, POP of FS, GS
    {"a2 aa", any, bare},              // CPUID, RSM
    {"a3 a5 ab ad af", any, modrm},    // BT, SHLD, BTS, SHRD, IMUL
    {"a4 ac", any, modrm | ib},        // SHLD, SHRD
    {"a6", any, extended_by(group::hash_engine)},
    {"a7", any, extended_by(group::cipher_engine)},
    {"ae", any, extended_by(group::state_or_fence)},

    {"b0-b7 bb-bf", any, modrm},  // CMPXCHG, LSS to MOVZX, BTC to MOVSX
    {"b8 bc bd", pf3, modrm},     // POPCNT, TZCNT, LZCNT
    {"b9", any, extended_by(group::undefined)},
    {"ba", any, extended_by(group::bit_test) | ib},

    {"c0 c1", any, modrm},                    // XADD
    {"c2", each, modrm | ib | also_vex},      // CMPPS
    {"c3", np, modrm},                        // MOVNTI
    {"c4 c5", np, modrm | ib},                // MMX: PINSRW, PEXTRW
    {"c4 c5", p66, modrm | ib | also_vex},    // the same on vectors
    {"c6", np | p66, modrm | ib | also_vex},  // SHUFPS
    {"c7", any, extended_by(group::exchange_or_random)},
    {"c8-cf", any, bare},  // BSWAP

    {"d1-d5 d7-e5 e7-ef f1-fe", np, modrm},              // MMX: PSRLW to PADDD
    {"d1-d5 d7-e5 e7-ef f1-fe", p66, modrm | also_vex},  // the same on vectors
    {"d0", p66 | pf2, modrm | also_vex},                 // ADDSUBPD
    {"d6", p66, modrm | also_vex},                       // MOVQ
    {"d6", pf3 | pf2, modrm},                            // MOVQ2DQ, MOVDQ2Q
    {"e6", p66 | pf3 | pf2, modrm | also_vex},           // CVT(T)PD2DQ, CVTDQ2PD
    {"f0", pf2, modrm | also_vex},                       // LDDQU
    {"ff", any, modrm},                                  // UD0
};

constexpr row map_0f38[] = {
    {"00-0b 1c-1e", np, modrm},                // MMX: PSHUFB to PMULHRSW, PABS
    {"00-0b 1c-1e", p66, modrm | also_vex},    // the same on vectors
    {"0c-0f", p66, modrm | vex},               // VPERMILPS, VTESTPS
    {"10 14 15 17", p66, modrm | also_vex},    // BLENDV, VPSRLVW, VPROxV, PTEST
    {"11 12 1b 1f", p66, modrm | evex},        // VPSxxVW, VBROADCASTF32X8, VPABSQ
    {"13 16 18-1a", p66, modrm | vex},         // VCVTPH2PS, VPERMPS, VBROADCAST
    {"10-15 20-25 30-35", pf3, modrm | evex},  // VPMOVUS, VPMOVS, VPMOV

    {"20-25 30-35", p66, modrm | also_vex},  // PMOVSX, PMOVZX
    {"26 27", p66 | pf3, modrm | evex},      // VPTESTM, VPTESTNM
    {"28-2b 37-41", p66, modrm | also_vex},  // PMULDQ to PACKUSDW, PCMPGTQ to PHMINPOSUW
    {"28-2a 38-3a", pf3, modrm | evex},      // VPMOVM2x, VPMOVx2M, VPBROADCASTM
    {"2c-2f 36", p66, modrm | vex},          // VMASKMOV, VSCALEF, VPERMD

    {"42-44 4c-4f", p66, modrm | evex},    // VGETEXP, VPLZCNT, VRCP14, VRSQRT14
    {"45-48", p66, modrm | vex},           // VPSRLV, VPSRAV, VPSLLV, TMMULTF32PS
    {"49", np | p66 | pf2, modrm | vex},   // LDTILECFG, STTILECFG, TILEZERO
    {"4a", p66 | pf2, modrm | vex},        // TILELOADDRS, TILEMOVROW
    {"4a", pf3, modrm | evex},             // TCVTROWD2PS
    {"4b", p66 | pf3 | pf2, modrm | vex},  // TILELOADD, TILESTORED

    {"50 51 5e", each, modrm | vex},    // VPDPBxxD, TDPBxxD
    {"52 53 58-5a", p66, modrm | vex},  // VPDPWSSD, VPBROADCAST
    {"52", np | pf3, modrm | evex},     // VDPPHPS, VDPBF16PS
    {"52 53", pf2, modrm | evex},       // VP4DPWSSD
    {"54 55 5b", p66, modrm | evex},    // VPOPCNT, VBROADCASTI32X8
    {"5c", pf3 | pf2, modrm | vex},     // TDPBF16PS, TDPFP16PS

    {"62-67", p66, modrm | evex},              // VPEXPANDB to VPBLENDMB, VCVT2PS2PHX
    {"68 72", pf2, modrm | evex},              // VP2INTERSECT, VCVTNE2PS2BF16
    {"6c", np | p66, modrm | vex},             // TCMMRLFP16PS, TCMMIMFP16PS
    {"6d", each, modrm | evex},                // TCVTROWPS2xx
    {"70-73 75-77 7a-7f", p66, modrm | evex},  // VPSHxDV, VPERMx2, VPBROADCAST
    {"72", pf3, modrm | vex},                  // VCVTNEPS2BF16
    {"74", np | pf3 | pf2, modrm | evex},      // VCVTxPH2BF8
    {"78 79", p66, modrm | vex},               // VPBROADCASTB, VPBROADCASTW

    {"80-82", p66, modrm},                  // INVEPT, INVVPID, INVPCID
    {"83 88 89 8d 8f", p66, modrm | evex},  // VPMULTISHIFTQB, VEXPAND, VPERMB, VPSHUFBITQMB
    {"8a 8b", np, modrm},                   // MOVRS
    {"8a 8b", p66, modrm | also_vex},       // MOVRS, VCOMPRESS
    {"8c 8e 90-93", p66, modrm | vex},      // VPMASKMOV, VGATHER

    {"96-9f a6-af b6-bf", p66, modrm | vex},  // VFMADDSUB132 to VFNMSUB231
    {"9a 9b aa ab", pf2, modrm | evex},       // V4FMADD, V4FNMADD
    {"a0-a3", p66, modrm | evex},             // VSCATTER
    {"b0", each, modrm | vex},                // VCVTNExx2PS
    {"b1", p66 | pf3, modrm | vex},           // VBCSTNExx2PS
    {"b4 b5", p66, modrm | vex},              // VPMADD52

    {"c4 c8 ca-cd", p66, modrm | evex},  // VPCONFLICT, VEXP2, VRCP28, VRSQRT28
    {"c6", any, extended_by(group::sparse_prefetch_dword) | needs_evex},
    {"c7", any, extended_by(group::sparse_prefetch_qword) | needs_evex},
    {"c8-cd", np, modrm},         // SHA1, SHA256
    {"cb-cd", pf2, modrm | vex},  // VSHA512

    {"cf db-df", p66, modrm | also_vex},     // GF2P8MULB, AESIMC to AESDECLAST
    {"d2 d3", np | p66 | pf3, modrm | vex},  // VPDPWxxD
    {"d8 dc-df fa fb", pf3, modrm},          // AESxxxKL, LOADIWKEY, ENCODEKEY
    {"da", each, modrm | vex},               // VSM3MSG, VSM4
    {"e0-ef", p66, modrm | vex},             // CMPccXADD

    {"f0 f1", np | p66 | pf2, modrm},  // MOVBE, CRC32
    {"f2", np, modrm | vex},           // ANDN
    {"f3", any, extended_by(group::lowest_bit) | needs_vex},
    {"f5", np | pf3 | pf2, modrm | vex},  // BZHI, PEXT, PDEP
    {"f5", p66, modrm},                   // WRUSS
    {"f6", np | p66 | pf3, modrm},        // WRSS, ADCX, ADOX
    {"f6", pf2, modrm | vex},             // MULX
    {"f7", each, modrm | vex},            // BEXTR, SHLX, SARX, SHRX
    {"f8", p66 | pf3 | pf2, modrm},       // MOVDIR64B, ENQCMD, UWRMSR, URDMSR
    {"f9", np, modrm},                    // MOVDIRI
    {"fc", each, modrm},                  // AADD, AAND, AXOR, AOR
};

constexpr row map_0f3a[] = {
    {"00-02 04-06", p66, modrm | ib | vex},       // VPERMQ, VPBLENDD, VPERMIL, VPERM2F128
    {"03", p66, modrm | ib | evex},               // VALIGN
    {"07", each, modrm | ib | evex},              // TILEMOVROW, TCVTROW
    {"08-0f", p66, modrm | ib | also_vex},        // ROUND, BLEND, PALIGNR
    {"0f", np, modrm | ib},                       // MMX: PALIGNR
    {"14-17 20-22", p66, modrm | ib | also_vex},  // PEXTR, EXTRACTPS, PINSR, INSERTPS
    {"18 19 1d 38 39", p66, modrm | ib | vex},    // VINSERT, VEXTRACT, VCVTPS2PH
    {"1a 1b 3a 3b", p66, modrm | ib | evex},      // VINSERT, VEXTRACT of 256 bits
    {"1e 1f 3e 3f", p66, modrm | ib | evex},      // VPCMP
    {"23 25-27 43", p66, modrm | ib | evex},      // VSHUFx32X4, VPTERNLOG, VGETMANT
    {"30-33", p66, modrm | ib | vex},             // KSHIFT

    {"40-42 44", p66, modrm | ib | also_vex},      // DPPS, DPPD, MPSADBW, PCLMULQDQ
    {"42", pf3, modrm | ib | evex},                // VMPSADBW
    {"46 48-4c", p66, modrm | ib | vex},           // VPERM2I128, VPERMIL2, VBLENDV
    {"50-57", p66, modrm | ib | evex},             // VRANGE, VMINMAX, VFIXUPIMM, VREDUCE
    {"5c-5f 68-6f 78-7f", p66, modrm | ib | vex},  // FMA4
    {"60-63", p66, modrm | ib | also_vex},         // PCMPxSTRx
    {"66 67 70-73", p66, modrm | ib | evex},       // VFPCLASS, VPSHLD, VPSHRD
    {"77", pf3 | pf2, modrm | ib | evex},          // TCVTROWPS2xxL

    // VRNDSCALE, VGETMANT, VMINMAX, VREDUCE, VFPCLASS and VCMP on FP16 and on BF16
    {"08 0a 26 27 52 53 56 57 66 67 c2", np, modrm | ib | evex},
    {"08 26 52 56 66 c2", pf2, modrm | ib | evex},

    {"c2", pf3, modrm | ib | evex},            // VCMPSH
    {"cc", np, modrm | ib},                    // SHA1RNDS4
    {"ce cf df", p66, modrm | ib | also_vex},  // GF2P8AFFINE, AESKEYGENASSIST
    {"de", p66, modrm | ib | vex},             // VSM3RNDS2
    {"f0", pf2, modrm | ib | vex},             // RORX
    {"f0", pf3, extended_by(group::history_reset)},
};

}  // namespace boot::opcode_maps
