/*
 * Boots the setup on a simulated PC and looks at what it leaves behind: the boot record, the entry
 * address, the descriptor tables and the port writes. pc.boot() runs until the halt or the jump to
 * protected mode, while pc.start() stops once the heap is set up, which is enough for the command
 * line and heap tests. Making a pc resets the machine, so a test adjusts it between that and the
 * run.
 */
#include <gmock/gmock.h>

#include "early/realmode/heap.h"
#include "early/realmode/pc.h"

namespace boot::realmode {
namespace {

using testing::ElementsAre;

TEST(setup, fills_the_record_and_enters_protected_mode) {
  sim::pc pc;
  pc.set_command_line("quiet");
  pc.header().image_info_offset = 0x12345678;
  pc.ram_map = {{0, 0x9fc00, ram_type::usable}};
  pc.disks[0x80] = {};
  std::vector<uint16_t> functions;
  pc.on_system = [&](uint16_t function, bios_regs& regs) {
    functions.push_back(function);
    if (function == 0xec00) {
      EXPECT_EQ(regs.bx, 2);
    }
    if (function == 0xe980) regs.ebx = 0x10002, regs.ecx = 0x10003;
  };

  ASSERT_EQ(pc.boot(), sim::outcome::entered_protected_mode);
  EXPECT_EQ(pc.output(), "");
  // The list is complete as well as ordered: one 0xe820 call for the one map entry, and no request
  // for A20, which starts open.
  EXPECT_THAT(functions, ElementsAre(0xec00, 0xe820, 0xe801, 0x8800, 0xe980));
  EXPECT_EQ(pc.entry, 0x100000u);
  EXPECT_EQ(pc.entry_record, sim::setup_segment * 16u + pc.offset_of(&realmode_record));

  const boot_record& record = realmode_record;
  EXPECT_EQ(memcmp(&record.load_header, &pc.header(), sizeof(load_header)), 0);
  EXPECT_EQ(record.scrub_marker, 0);
  EXPECT_EQ(record.ram_map_count, 1);
  EXPECT_EQ(record.mbr_signature_count, 1);
  EXPECT_EQ(record.keyboard_flags, 0x20);
  EXPECT_EQ(record.screen_record.video_kind, video_kind::vga_text);
  // The hook changes only ebx and ecx, so the first and last words are what the setup itself
  // passed in eax and edx.
  for (int i = 0; const uint32_t word : {0xe980, 0x10002, 0x10003, 0x47534943}) {
    EXPECT_EQ(+record.bios_gsic_result[i++], word);
  }

  EXPECT_FALSE(pc.interrupts);
  // In order: NMI off, coprocessor reset, the second interrupt controller masked, then the first
  // masked except for the cascade line, bit 2.
  const std::vector<sim::port_write> quietening{
      {0x70, 0x80}, {0xf0, 0}, {0xf1, 0}, {0xa1, 0xff}, {0x21, 0xfb}};
  EXPECT_EQ(pc.port_writes, quietening);
  EXPECT_EQ(+pc.idt.limit, 0);
  // Five descriptors of 8 bytes, less one.
  EXPECT_EQ(+pc.gdt.limit, 0x27);
  const uint16_t code_descriptor = pc.gdt.base - sim::setup_segment * 16 + 0x10;
  EXPECT_EQ(cpu::far_read<uint64_t>({code_descriptor, sim::setup_segment}), 0x00cf9b000000ffffu);
}

TEST(setup, the_loaders_hook_takes_over_stopping_interrupts) {
  sim::pc pc;
  pc.header().realmode_switch_hook = 0x07c00010;
  EXPECT_EQ(pc.boot(), sim::outcome::entered_protected_mode);
  EXPECT_THAT(pc.hook_calls, ElementsAre(0x07c00010));
  // Masking NMI at port 0x70 is part of what the hook takes over.
  EXPECT_THAT(pc.port_writes, testing::Not(testing::Contains(sim::port_write{0x70, 0x80})));
}

TEST(setup, says_that_it_runs_when_asked_or_without_a_command_line) {
  // Address 0 and address 0x100000 both count as no command line, which has the same effect as
  // "debug quiet".
  for (const uint32_t address : {sim::command_line_address, 0u, 0x100000u}) {
    sim::pc pc;
    pc.set_command_line(address == sim::command_line_address ? "debug quiet" : "", address);
    pc.boot();
    EXPECT_EQ(pc.output(), "early console in setup code\n");
  }
}

TEST(setup, understands_the_old_command_line_protocol) {
  // Offset 0x100 counts from the setup's segment, but 0x8000, which reaches setup_copy_size,
  // counts from 0x90000. An address already in the header wins.
  const struct {
    uint32_t in_header;
    uint16_t magic, offset;
    uint32_t expected;
  } cases[] = {
      {0, 0xa33f, 0x100, sim::setup_segment * 16 + 0x100},
      {0, 0xa33f, 0x8000, 0x98000},
      {0, 0xa33e, 0x100, 0},
      {0x20000, 0xa33f, 0x100, 0x20000},
  };
  for (const auto& [in_header, magic, offset, expected] : cases) {
    sim::pc pc;
    pc.header().command_line_address = in_header;
    cpu::far_write({0x20, sim::setup_segment}, magic);
    cpu::far_write({0x22, sim::setup_segment}, offset);
    pc.start();
    EXPECT_EQ(+realmode_record.load_header.command_line_address, expected);
  }
}

TEST(setup, the_heap_ends_where_the_loader_says_but_below_the_stack) {
  // The heap ends 0x200 above the loader's value: 0x7000 + 0x200 - 0x6000 = 0x1200. For 0xff00 the
  // stack decides: 0xe000 - 0x400 - 0x6000 = 0x7c00. The last two ends lie below setup_end, and
  // the room must then be 0, not a wrapped difference.
  const struct {
    uint16_t heap_end, stack_pointer;
    uint32_t room;
  } cases[] = {
      {0x7000, 0xe000, 0x1200}, {0xff00, 0xe000, 0x7c00}, {0x7000, 0x6100, 0}, {0, 0xe000, 0}};
  for (const auto& [heap_end, stack_pointer, room] : cases) {
    sim::pc pc;
    pc.header().setup_heap_end = heap_end;
    pc.stack_pointer = stack_pointer;
    pc.start();
    // A refused request must take nothing, or the next one, for the full room, would fail.
    EXPECT_EQ(heap_take(room + 1), nullptr);
    if (room) {
      EXPECT_EQ(heap_take(room), pc.in_setup(sim::setup_end));
    }
  }
}

TEST(setup, boots_without_a_heap) {
  sim::pc pc;
  pc.set_command_line("quiet");
  pc.header().header_flags = header_flag::loaded_high;
  EXPECT_EQ(pc.boot(), sim::outcome::entered_protected_mode);
  EXPECT_EQ(pc.output(), "WARNING: Ancient bootloader, some functionality may be limited!\n");
  // Still the junk that memory starts with, so nothing was stored there as if it were a heap.
  EXPECT_EQ(*pc.in_setup(sim::setup_end), 0xa5);
}

}  // namespace
}  // namespace boot::realmode
