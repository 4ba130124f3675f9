// The simulated BIOS, apart from video. Like many a real one, it returns from a function that it
// does not know with every register and flag as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "early/realmode/pc.h"

namespace boot::realmode::sim {
namespace {

// Needed on each path that answers, since a caller that set the carry beforehand would otherwise
// see a failure.
void succeed(bios_regs& regs) { regs.eflags &= ~carry_flag; }

}  // namespace

void pc::interrupt(bios_service service, bios_regs& regs) {
  // The setup loads an empty table on its way to protected mode, so no BIOS call may come after
  // that.
  EXPECT_NE(int{idt.limit}, 0) << "the interrupt table is gone";
  switch (service) {
    case bios_service::video: return video_service(regs);
    case bios_service::disk: return disk_service(regs);
    case bios_service::system: return system_service(regs);
    case bios_service::keyboard: return keyboard_service(regs);
    case bios_service::clock:
      ASSERT_EQ(regs.ah, 0x02);
      // Starts at 50 so that a wait can cross the minute: after 30 reads the seconds are (50 + 10)
      // % 60 = 0.
      regs.dh = (50 + clock_reads++ / 3) % 60;
      return succeed(regs);
  }
}

void pc::system_service(bios_regs& regs) {
  // Kept because the answer may overwrite ax, while on_system has to be told what was asked.
  const uint16_t function = regs.ax;
  if (function == 0x2401) request_a20(a20.by_bios);

  // The continuation needs all 32 bits.
  const uint32_t index = regs.ebx >> 16;
  if (function == 0xe820 && regs.edx == 0x534d4150 && index < ram_map.size()) {
    ASSERT_EQ(regs.ecx, sizeof(ram_map_entry));
    std::memcpy(bytes({regs.di, regs.es}, regs.ecx), &ram_map[index], regs.ecx);
    // Moves the signature to eax and clears edx, so the caller must set edx again for each call.
    regs.eax = std::exchange(regs.edx, 0);
    // Zero both starts the list and marks its end. Entry 1 is 0x10000, so a caller that kept only
    // bx would start over.
    regs.ebx = index + 1 == ram_map.size() ? 0 : (index + 1) << 16;
    succeed(regs);
  }
  on_system(function, regs);
}

void pc::disk_service(bios_regs& regs) {
  // Tested first, since the lookup below would add a missing drive.
  if (!disks.contains(regs.dl)) return;
  const disk& drive = disks[regs.dl];

  if (regs.ah == 0x41 && regs.bx == 0x55aa) {
    // Without extensions the call still succeeds and gives a version; only the unchanged bx tells
    // the caller.
    if (drive.extensions) regs.bx = 0xaa55;
    regs.ah = 0x30;
    regs.cx = 7;
  } else if (regs.ah == 0x48) {
    auto* table = static_cast<drive_parameters*>(bytes({regs.si, regs.ds}, 74));
    ASSERT_EQ(int{table->length}, 74);
    table->length = 30;
    table->bytes_per_sector = drive.sector_size;
  } else if (regs.ah == 0x08) {
    EXPECT_EQ(linear_address({regs.di, regs.es}), 0u);
    regs.cx = 0x34bf;  // Cylinder 0x234, 63 sectors.
    regs.dh = 15;
  } else if (regs.ax == 0x0201 && regs.cx == 1 && regs.dh == 0 && drive.readable) {
    // The linear address counts, not the offset: the setup's segment starts at 0x10030, which is
    // no multiple of 512.
    EXPECT_EQ(linear_address({regs.bx, regs.es}) % drive.sector_size, 0u);
    // At least 512 bytes, so that the signature and mark fit here even when the drive delivers
    // fewer.
    std::vector<uint8_t> sector(std::max<size_t>(drive.sector_size, 512), 0x11);
    std::memcpy(&sector[0x1b8], &drive.signature, 4);
    std::memcpy(&sector[0x1fe], &drive.mark, 2);
    std::memcpy(bytes({regs.bx, regs.es}, drive.sector_size), sector.data(), drive.sector_size);
  } else {
    return;
  }
  succeed(regs);
}

void pc::keyboard_service(bios_regs& regs) {
  // Later keys appear only when the early ones are used up and the clock has been read.
  std::deque<char>& waiting = keys_typed_early.empty() && clock_reads ? keys : keys_typed_early;
  switch (regs.ah) {
    case 0x00:
      // A real machine would wait here without end, so the test is made to fail instead.
      if (waiting.empty()) throw std::runtime_error("waiting for ever after: " + output());
      regs.al = waiting.front();
      waiting.pop_front();
      break;
    case 0x01: regs.eflags = waiting.empty() ? zero_flag : 0; break;
    case 0x02: regs.al = 0x20; break;  // Num Lock.
    // Accepts just one other request, ax = 0x0305 with bx = 0. The shift drops the upper half of
    // eax.
    default: EXPECT_EQ(regs.eax << 16 | regs.bx, 0x03050000u);
  }
}

}  // namespace boot::realmode::sim
