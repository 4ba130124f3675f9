#include "early/realmode/memory_sizes.h"

#include "early/realmode/bios.h"
#include "early/realmode/cpu.h"
#include "early/realmode/record.h"

namespace boot::realmode {
namespace {

constexpr uint16_t query_address_map = 0xe820;
constexpr uint16_t query_memory_sizes = 0xe801;
constexpr uint16_t query_extended_memory = 0x8800;

constexpr uint32_t address_map_signature = 0x534d4150;  // "SMAP"

// One buffer for every call: some BIOSes store only what differs from their previous answer.
ram_map_entry entry_buffer;

uint8_t read_ram_map() {
  uint8_t count = 0;
  uint32_t continuation = 0;
  do {
    bios_regs regs;
    realmode_regs_init(regs);
    regs.ax = query_address_map;
    regs.ebx = continuation;
    regs.ecx = sizeof(entry_buffer);
    regs.edx = address_map_signature;
    regs.di = cpu::near_offset(&entry_buffer);
    bios_call(bios_service::system, &regs, &regs);

    if (regs.carry()) break;
    // No part of the map can be trusted when the BIOS loses its way in the middle.
    if (regs.eax != address_map_signature) return 0;
    realmode_record.ram_map[count++] = entry_buffer;
    continuation = regs.ebx;
  } while (continuation && count < ram_map_capacity);
  return count;
}

// Returns 0 when the BIOS has no sensible answer.
uint32_t read_high_memory_kib() {
  constexpr uint32_t kib_from_1_to_16_mib = 15 * 1024;
  constexpr uint32_t kib_per_block = 64;

  const bios_regs answer = bios_query(bios_service::system, {.ax = query_memory_sizes});
  if (answer.carry()) return 0;
  const bool second_pair = answer.cx || answer.dx;
  const uint32_t kib_below_16_mib = second_pair ? answer.cx : answer.ax;
  const uint32_t blocks_above = second_pair ? answer.dx : answer.bx;

  if (kib_below_16_mib > kib_from_1_to_16_mib) return 0;
  // What lies behind a hole does not count.
  if (kib_below_16_mib < kib_from_1_to_16_mib) return kib_below_16_mib;
  return kib_below_16_mib + blocks_above * kib_per_block;
}

}  // namespace

void realmode_detect_memory() {
  realmode_record.ram_map_count = read_ram_map();
  realmode_record.high_memory_kib = read_high_memory_kib();
  // BIOSes do not agree on the carry of this one.
  realmode_record.screen_record.ext_memory_kib =
      bios_query(bios_service::system, {.ax = query_extended_memory}).ax;
}

}  // namespace boot::realmode
