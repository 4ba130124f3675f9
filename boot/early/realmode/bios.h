// Calls to the BIOS.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace boot::realmode {

enum class bios_service : uint8_t {
  video = 0x10,
  disk = 0x13,
  system = 0x15,
  keyboard = 0x16,
  clock = 0x1a,
};

inline constexpr uint32_t carry_flag = 1 << 0;
inline constexpr uint32_t zero_flag = 1 << 6;

// The order is that of the pushes in bios_call.
struct bios_regs {
  // clang-format off
  union { uint32_t edi; uint16_t di; };
  union { uint32_t esi; uint16_t si; };
  uint32_t ebp;
  uint32_t ignored_esp;
  union { uint32_t ebx; uint16_t bx; struct { uint8_t bl, bh; }; };
  union { uint32_t edx; uint16_t dx; struct { uint8_t dl, dh; }; };
  union { uint32_t ecx; uint16_t cx; struct { uint8_t cl, ch; }; };
  union { uint32_t eax; uint16_t ax; struct { uint8_t al, ah; }; };
  // clang-format on
  uint16_t gs, fs, es, ds;
  uint32_t eflags;

  bool carry() const { return eflags & carry_flag; }
};
static_assert(sizeof(bios_regs) == 44);
static_assert(offsetof(bios_regs, gs) == 32);

// `out` may be null, or the same block as `in`.
extern "C" void bios_call(bios_service service, const bios_regs* in, bios_regs* out);

// ds and es become the setup's segment. The carry is set, so that a BIOS that does not know the
// function is seen to fail.
void realmode_regs_init(bios_regs& regs);

// The short forms, for the many functions that take no more than this.
struct bios_arguments {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};
bios_regs bios_query(bios_service service, bios_arguments arguments);
void bios_command(bios_service service, bios_arguments arguments);

constexpr uint16_t join_bytes(uint8_t high, uint8_t low) { return high << 8 | low; }

}  // namespace boot::realmode
