// The kernel's report on itself and on the processor.

#include <array>

#include "kernel/checksum.h"
#include "kernel/report.h"

namespace quarn {

extern "C" const uint8_t kernel_start[], kernel_end[], ballast_start[], ballast_end[];

namespace {

// Each word depends on its place, so a segment that was moved wrongly or in part shows.
using pattern = std::array<uint32_t, 2048>;

// Wraps modulo 2^32. The multiplier is odd, so different sums give different words, and the seeds
// lie further apart than the 2048 indices, so the two patterns share no word. Seed 0x10000 and
// index 0 give 0x79b90000.
constexpr uint32_t pattern_word(uint32_t seed, uint32_t index) {
  constexpr uint32_t golden_ratio = 0x9e3779b9;
  return (seed + index) * golden_ratio;
}

template <uint32_t seed>
constexpr pattern pattern_of = [] {
  pattern words{};
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = pattern_word(seed, i);
  return words;
}();

constexpr uint32_t constant_seed = 0x10000, variable_seed = 0x20000;
// Writable, unlike the constant pattern, so the check covers both kinds of data. constinit makes
// it part of the image; filling it in at run time would hide a bad copy.
constinit pattern variable_pattern = pattern_of<variable_seed>;

// Volatile makes the compiler load each word. It knows the contents of the constant pattern and
// could otherwise settle the comparison at compile time.
bool is_intact(const volatile uint32_t* words, uint32_t seed) {
  for (uint32_t i = 0; i < pattern{}.size(); ++i) {
    if (words[i] != pattern_word(seed, i)) return false;
  }
  return true;
}

// Needs no fix-up.
uint64_t running_address() {
  uint64_t address;
  asm("lea kernel_start(%%rip), %0" : "=r"(address));
  return address;
}

bool fixups_are_right() {
  // The pointer's initial value is a 64-bit absolute address, and volatile forces a load from
  // memory. The instruction below holds a 32-bit address that the processor sign-extends. Both
  // must equal what the instruction pointer yields.
  static const uint8_t* volatile by_64bit_fixup = kernel_start;
  uint64_t by_32bit_fixup;
  asm("movq $kernel_start, %0" : "=r"(by_32bit_fixup));
  return by_32bit_fixup == running_address() &&
         reinterpret_cast<uint64_t>(by_64bit_fixup) == running_address();
}

const char* verdict(bool right) { return right ? "ok" : "wrong"; }

void report_processor(const entry_state& state) {
  constexpr uint64_t interrupt_flag = 1 << 9;
  report("paging levels", paging_levels());
  report("interrupts", state.flags & interrupt_flag ? "on" : "off");
  report("registers", "flags ", hex{state.flags}, " stack ", hex{state.stack}, " cs ",
         hex{state.cs}, " ds ", hex{state.ds}, " es ", hex{state.es}, " fs ", hex{state.fs}, " gs ",
         hex{state.gs}, " ss ", hex{state.ss});
  report("control registers", "cr0 ", hex{state.cr0}, " cr3 ", hex{state.cr3}, " cr4 ",
         hex{state.cr4}, " efer ", hex{state.efer});
  report("gdt", "base ", hex{state.gdt.base}, " limit ", hex{state.gdt.limit});
  report("idt", "base ", hex{state.idt.base}, " limit ", hex{state.idt.limit});

  const uint64_t command_line = boot_record{state.record}[field::command_line];
  // Looked up through the saved cr3, in the tables that were in force at the entry and not in the
  // kernel's own. An entry of 0 means that they did not map the address.
  report("page entries", "kernel ", hex{page_entry_in(state.cr3, state.physical_start)}, " record ",
         hex{page_entry_in(state.cr3, state.record)}, " line ",
         hex{page_entry_in(state.cr3, command_line)});
}

// A bridge that masters the bus lets the devices behind it write to memory.
void report_bridges() {
  constexpr uint16_t address_port = 0xcf8, data_port = 0xcfc;
  constexpr uint32_t enable = 1U << 31, command_register = 4, class_register = 8;
  constexpr uint32_t bridge_class = 0x0604, bus_master = 1 << 2, slots_per_bus = 32;

  for (uint32_t slot = 0; slot < slots_per_bus; ++slot) {
    const auto read = [slot](uint32_t offset) {
      // The address port selects the register, and only then does the data port give its value.
      // Bus and function stay 0: slot 3 and offset 8 make 0x80001808.
      port_write(address_port, enable | slot << 11 | offset);
      return port_read<uint32_t>(data_port);
    };
    // The upper half holds class and subclass. An empty slot reads as all ones and so is passed
    // over too.
    if (read(class_register) >> 16 != bridge_class) continue;
    report("pci bridge", "slot ", slot, " master ",
           read(command_register) & bus_master ? "on" : "off");
  }
}

}  // namespace

void report_kernel(const entry_state& state) {
  report("physical address", hex{state.physical_start});
  report("virtual address", hex{running_address()});
  report("size", hex{static_cast<uint64_t>(kernel_end - kernel_start)});
  report("fix-ups", verdict(fixups_are_right()));
  report("contents", verdict(is_intact(pattern_of<constant_seed>.data(), constant_seed) &&
                             is_intact(variable_pattern.data(), variable_seed)));
  if (const size_t size = ballast_end - ballast_start) {
    report("ballast", summary{{ballast_start, size}});
  }
  report_processor(state);
  report_bridges();
}

}  // namespace quarn
