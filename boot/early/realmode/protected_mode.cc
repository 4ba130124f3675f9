#include "early/realmode/protected_mode.h"

#include "early/realmode/a20.h"
#include "early/realmode/console.h"
#include "early/realmode/cpu.h"
#include "early/realmode/port_io.h"
#include "early/realmode/record.h"

namespace boot::realmode {
namespace {

constexpr uint16_t cmos_index_port = 0x70;
constexpr uint8_t cmos_nmi_off = 0x80;
constexpr uint16_t coprocessor_clear_busy_port = 0xf0;
constexpr uint16_t coprocessor_reset_port = 0xf1;
constexpr uint16_t primary_pic_mask_port = 0x21;
constexpr uint16_t secondary_pic_mask_port = 0xa1;
constexpr uint8_t all_lines = 0xff;
constexpr uint8_t all_lines_but_cascade = 0xfb;

// The boot protocol fixes the selectors. Not constant: the processor marks the task busy.
alignas(8) uint64_t descriptors[] = {
    0,
    0,
    0x00cf9b000000ffff,  // 0x10: 32-bit code, flat.
    0x00cf93000000ffff,  // 0x18: data, flat.
    0x0000890010000067,  // 0x20: a task state at 0x1000 that is never used.
};
cpu::table_pointer descriptor_table;
constexpr cpu::table_pointer no_interrupt_table{};

uint32_t linear_address_of(void* object) {
  return linear_address({cpu::near_offset(object), cpu::setup_segment()});
}

void write_and_wait(uint16_t port, uint8_t value) {
  port_write(port, value);
  realmode_io_delay();
}

void stop_interrupts() {
  if (const uint32_t hook = realmode_record.load_header.realmode_switch_hook) {
    realmode_hook_call(hook);
    return;
  }
  cpu::disable_interrupts();
  write_and_wait(cmos_index_port, cmos_nmi_off);
}

}  // namespace

void realmode_go_protected() {
  stop_interrupts();
  if (realmode_a20_enable() != 0) {
    realmode_puts("A20 gate not responding, unable to boot...\n");
    realmode_halt();
  }
  write_and_wait(coprocessor_clear_busy_port, 0);
  write_and_wait(coprocessor_reset_port, 0);
  write_and_wait(secondary_pic_mask_port, all_lines);
  write_and_wait(primary_pic_mask_port, all_lines_but_cascade);

  cpu::load_idt(no_interrupt_table);
  descriptor_table = {.limit = sizeof(descriptors) - 1, .base = linear_address_of(descriptors)};
  cpu::load_gdt(descriptor_table);
  realmode_pm_enter(realmode_record.load_header.protected_entry,
                    linear_address_of(&realmode_record));
}

}  // namespace boot::realmode
