// The simulated PC's memory, processor and ports, and the processor layer on top of them.

#include "early/realmode/pc.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>

#include "early/realmode/heap.h"
#include "early/realmode/main.h"
#include "early/realmode/port_io.h"

// setup_state.ld gathers the setup's variables between these two.
extern "C" uint8_t setup_state_start[], setup_state_end[];

namespace boot::realmode::sim {
namespace {

// The address bit that a closed A20 gate holds at zero, so that 0x100000 lands on 0.
constexpr uint32_t address_line_20 = 1 << 20;
// What the setup must keep free below its initial stack pointer; the heap may not reach into it.
constexpr uint16_t stack_size = 0x400;

// The setup's variables live in the test program. In the segment, each has a slot of this range.
constexpr uint16_t variables_start = 0x1000;
// Leaves (0x6000 - 0x1000) / 0x400 = 20 slots. An address 0x400 or more past a variable's start
// falls into the next slot.
constexpr uint16_t variable_slot = 0x400;

// The processor layer consists of free functions, which find their machine through this. The
// constructor sets it and the destructor clears it, so two machines must not overlap.
pc* current_pc;

// ASan keeps guard zones between the variables.
[[gnu::no_sanitize_address]] void copy_unchecked(volatile uint8_t* to, const uint8_t* from,
                                                 size_t size) {
  // The volatile target keeps the compiler from making this a memcpy call, which ASan would check
  // despite the attribute.
  for (size_t i = 0; i < size; ++i) to[i] = from[i];
}

void reload_setup_state() {
  static std::vector<uint8_t> as_loaded;
  // The first call takes the snapshot, so a pc has to be made before any setup code changes a
  // variable.
  if (as_loaded.empty()) {
    as_loaded.resize(uintptr_t(setup_state_end) - uintptr_t(setup_state_start));
    copy_unchecked(as_loaded.data(), setup_state_start, as_loaded.size());
  }
  copy_unchecked(setup_state_start, as_loaded.data(), as_loaded.size());
}

// ASan reports a heap that grows into the stack.
void guard_stack(pc& machine) {
  // With a stack pointer of 0x6100 the bottom would be 0x5d00, inside the setup, so the guard
  // starts at setup_end instead.
  const uint16_t bottom = std::max<uint16_t>(machine.stack_pointer - stack_size, setup_end);
  ASAN_POISON_MEMORY_REGION(machine.in_setup(bottom), segment_size - bottom);
}

}  // namespace

// Holds whatever a segment and an offset can address: 0xffff:0xffff is 0x10ffef. The fill is not
// zero, so code that counts on cleared memory shows up.
pc::pc() : memory_(address_line_20 + segment_size, 0xa5) {
  current_pc = this;
  reload_setup_state();

  header() = {};
  header().video_mode_request = video_mode_normal;
  header().header_flags = header_flag::loaded_high | header_flag::setup_heap_valid;
  // The heap would end 0x200 above this, at the stack pointer itself, so by default the stack's
  // reserve is what limits it.
  header().setup_heap_end = stack_pointer - 0x200;
  header().setup_copy_size = 0x8000;
  header().protected_entry = 0x100000;
  set_command_line("");

  leaves[0].eax = 7;
  set_vendor("SimulatedCPU");
  // The edx bits are 0, 5, 6, 8, 15, 24, 25 and 26, just the features that the processor check
  // requires of this leaf.
  leaves[1] = {.eax = 0x600, .ebx = 0, .ecx = 0, .edx = 0x07008161};
  leaves[0x80000000].eax = 0x80000001;
  // Bit 29 is long mode.
  leaves[0x80000001].edx = 1 << 29;
  set_video_mode(3);
  // Forgets the power-on mode, so that a test sees only modes set later.
  video.modes_set.clear();
}

pc::~pc() {
  // The allocator gets this memory back, and a part still poisoned would raise false reports
  // later.
  ASAN_UNPOISON_MEMORY_REGION(memory_.data(), memory_.size());
  current_pc = nullptr;
}

pc& pc::current() { return *current_pc; }

outcome pc::boot() {
  guard_stack(*this);
  try {
    // The simulated halt and the jump to protected mode throw an outcome to leave the setup from
    // any depth. Other exceptions, such as the one for an absent MSR, pass through and fail the
    // test.
    realmode_main();
  } catch (outcome how) {
    return how;
  }
}

void pc::start() {
  guard_stack(*this);
  realmode_port_io_init();
  realmode_header_copy();
  heap_init();
}

void* pc::bytes(far_pointer place, size_t size) {
  // The sum is wider than 16 bits: offset 0xffff with size 2 is refused, not wrapped to the
  // segment's start.
  if (place.offset + size > segment_size) throw std::out_of_range("across the end of a segment");
  if (place.segment == setup_segment && place.offset >= variables_start &&
      place.offset < setup_end) {
    // Turns an offset from offset_of() back into the real variable: 0x1404 is byte 4 of slot 1.
    // at() throws for a slot that was not given out.
    const uint16_t offset = place.offset - variables_start;
    return static_cast<uint8_t*>(variables_.at(offset / variable_slot)) + offset % variable_slot;
  }
  return linear(linear_address(place) & (a20.open ? ~0u : ~address_line_20));
}

uint16_t pc::offset_of(void* object) {
  // A variable keeps its first offset, so the setup and a test asking about the same object get
  // the same answer.
  if (std::ranges::count(variables_, object) == 0) variables_.push_back(object);
  return variables_start +
         (std::ranges::find(variables_, object) - variables_.begin()) * variable_slot;
}

void pc::set_command_line(const std::string& text, uint32_t address) {
  std::memcpy(linear(address), text.c_str(), text.size() + 1);
  header().command_line_address = address;
}

void pc::set_vendor(const char (&name)[13]) {
  // CPUID spreads the name over ebx, edx and ecx, in that order. The terminator is left out.
  std::memcpy(&leaves[0].ebx, name, 4);
  std::memcpy(&leaves[0].edx, name + 4, 4);
  std::memcpy(&leaves[0].ecx, name + 8, 4);
}

std::string pc::output() const {
  std::string text = teletype;
  std::erase(text, '\r');
  return text;
}

void pc::request_a20(bool works) {
  // A request made while one is pending does not restart the countdown. With a lag, the gate opens
  // in write_port() after that many writes to the delay port.
  if (!works || a20_countdown_) return;
  a20_countdown_ = a20.lag;
  a20.open = a20.lag == 0;
}

uint8_t pc::read_port(uint16_t port) {
  if (const auto value = read_video_port(port)) return *value;
  // Each UART has eight ports, so 0x3fd finds the one at 0x3f8.
  if (const auto found = uarts.find(port & ~7); found != uarts.end()) {
    uart& device = found->second;
    // Bit 7 of the line control turns registers 0 and 1 into the two halves of the divisor.
    const bool latch = device.line_control & 0x80;
    // A register without a case here goes on to the switch below and fails the test.
    switch (port & 7) {
      case 0: return latch ? device.divisor : 0;
      case 1: return latch ? device.divisor >> 8 : 0;
      case 3: return device.line_control;
      case 5: ++device.status_reads; return device.ready ? 0x20 : 0;
    }
  }
  switch (port) {
    // Takes one waiting byte and stops at zero.
    case 0x60: a20.unread_bytes -= a20.unread_bytes > 0; return 0;
    case 0x64: return a20.controller_status | (a20.unread_bytes > 0);
    case 0x92: return 0x41;
    default: ADD_FAILURE() << "read of port " << port; return 0xff;
  }
}

void pc::write_port(uint16_t port, uint16_t value, bool word) {
  // Writes to this port stand for passing time and are not logged.
  if (port == 0x80) {
    if (a20_countdown_ && --a20_countdown_ == 0) a20.open = true;
    return;
  }
  if (write_video_port(port, value, word)) return;
  if (const auto found = uarts.find(port & ~7); found != uarts.end()) {
    uart& device = found->second;
    const bool latch = device.line_control & 0x80;
    const int index = port & 7;
    if (index == 0 && !latch) device.sent += char(value);
    if (index == 0 && latch) device.divisor = (device.divisor & 0xff00) | value;
    if (index == 1 && latch) device.divisor = (device.divisor & 0x00ff) | value << 8;
    if (index == 1 && !latch) device.interrupt_enable = value;
    if (index == 2) device.fifo_control = value;
    if (index == 3) device.line_control = value;
    if (index == 4) device.modem_control = value;
    return;
  }

  port_writes.push_back({port, value});
  if (port == 0x64) controller_command_ = value;
  // Opening the gate takes two writes in order, command 0xd1 to port 0x64 and then a value with
  // bit 1 set to port 0x60. Bytes left unread in the controller make the request fail.
  if (port == 0x60 && controller_command_ == 0xd1 && value & 2) {
    request_a20(a20.by_controller && !a20.unread_bytes);
  }
  if (port == 0x92 && value & 2) request_a20(a20.by_fast_gate);
}

}  // namespace boot::realmode::sim

namespace boot::realmode {

using sim::current_pc;

void bios_call(bios_service service, const bios_regs* in, bios_regs* out) {
  // The call works on a copy, so in and out may be the same object, and in is otherwise left
  // unchanged.
  bios_regs regs = *in;
  current_pc->interrupt(service, regs);
  if (out) *out = regs;
}

void realmode_halt() { throw sim::outcome::halted; }
void realmode_hook_call(uint32_t routine) { current_pc->hook_calls.push_back(routine); }

void realmode_pm_enter(uint32_t entry, uint32_t record) {
  current_pc->entry = entry;
  current_pc->entry_record = record;
  throw sim::outcome::entered_protected_mode;
}

bool cpu::has_cpuid() { return current_pc->has_cpuid; }

cpu::cpuid_result cpu::cpuid(uint32_t leaf) {
  EXPECT_TRUE(has_cpuid()) << "invalid opcode";
  return current_pc->leaves[leaf];
}

uint64_t cpu::read_msr(uint32_t msr) { return current_pc->msrs.at(msr); }

void cpu::write_msr(uint32_t msr, uint64_t value) {
  // Stored before the hook runs, because hooks read the new value.
  current_pc->msrs.at(msr) = value;
  current_pc->on_msr_write();
}

uint32_t cpu::read_cr0() { return current_pc->cr0; }
void cpu::write_cr0(uint32_t value) { current_pc->cr0 = value; }

void cpu::fpu_reset(fpu_words& words) {
  // With EM or TS set, the processor would fault on an FPU instruction.
  EXPECT_EQ(current_pc->cr0 & 0x0c, 0u) << "device not available";
  words = {.status = 0, .control = 0x037f};
}

void cpu::pause() {}
void cpu::disable_interrupts() { current_pc->interrupts = false; }
void cpu::load_gdt(const table_pointer& table) { current_pc->gdt = table; }
void cpu::load_idt(const table_pointer& table) { current_pc->idt = table; }

uint8_t cpu::in8(uint16_t port) { return current_pc->read_port(port); }
void cpu::out8(uint8_t value, uint16_t port) { current_pc->write_port(port, value, false); }
void cpu::out16(uint16_t value, uint16_t port) { current_pc->write_port(port, value, true); }

uint16_t cpu::setup_segment() { return sim::setup_segment; }
uint16_t cpu::setup_end_offset() { return sim::setup_end; }
uint16_t cpu::stack_pointer() { return current_pc->stack_pointer; }
// Leads to simulated memory even for offsets in the variables' range; only far accesses are led to
// the variables.
void* cpu::near_pointer(uint16_t offset) { return current_pc->in_setup(offset); }
uint16_t cpu::near_offset(void* object) { return current_pc->offset_of(object); }

uint16_t cpu::read_fs() { return 0; }
uint16_t cpu::read_gs() { return 0; }
void* cpu::far_bytes(far_pointer place, size_t size) { return current_pc->bytes(place, size); }

}  // namespace boot::realmode
