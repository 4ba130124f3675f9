/*
 * Backs the boot::cpu layer with plain host state, so boot code can run inside a test process. The
 * boot::cpu functions at the end turn instructions into reads and writes of the one live machine's
 * fields, or into calls of its hooks. Constructing a machine gives fresh RAM and restores the boot
 * code's variables, and run() then executes boot code. Halts, the kernel jump and unexpected
 * instructions all leave through end_run(), which jumps back into the innermost run().
 */
#include "sim/machine.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <csetjmp>
#include <utility>

#include "core/record.h"
#include "core/serial.h"

// boot_state.ld gathers the boot code's variables between these two.
extern "C" uint8_t boot_state_start[], boot_state_end[];

namespace boot::sim {
namespace {

constexpr uint16_t first_serial_port = 0x3f8;
// Allocations climb from here to ram_end, which leaves them 256 MiB.
constexpr uint64_t allocation_start = 0x60000000;

machine* current_machine;
// Null outside run(), otherwise the jump buffer of the innermost run().
std::jmp_buf* run_exit;

[[noreturn]] void end_run(outcome how) {
  if (!run_exit) {
    ADD_FAILURE() << "the machine stopped outside run():\n" << machine::current().console();
    std::abort();
  }
  // The value becomes setjmp's second result. It must not be zero, which marks the direct return,
  // so outcome::returned is never passed here.
  std::longjmp(*run_exit, static_cast<int>(how));
}

// The sanitizer's red zones lie between the variables.
[[gnu::no_sanitize_address]] void copy_unchecked(volatile uint8_t* to, const uint8_t* from,
                                                 size_t size) {
  // Writing through volatile keeps this a byte loop. A memcpy in its place would go through the
  // sanitizer's checked version despite the attribute.
  for (size_t i = 0; i < size; ++i) to[i] = from[i];
}

// The first call takes the snapshot that later calls restore, so the first machine must exist
// before any boot code has changed its variables.
void reload_boot_state() {
  static std::vector<uint8_t> as_loaded;
  if (as_loaded.empty()) {
    as_loaded.resize(address_of(boot_state_end) - address_of(boot_state_start));
    copy_unchecked(as_loaded.data(), boot_state_start, as_loaded.size());
  }
  copy_unchecked(boot_state_start, as_loaded.data(), as_loaded.size());
}

void map_fresh_ram() {
  // MAP_FIXED replaces the previous machine's mapping, which is what makes the memory zero again.
  // MAP_NORESERVE keeps the nearly 1.75 GiB from counting as committed memory.
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE;
  if (mmap(at(ram_start), ram_end - ram_start, PROT_READ | PROT_WRITE, flags, -1, 0) ==
      MAP_FAILED) {
    std::perror("mapping the simulated RAM");
    std::abort();
  }
}

// The UART that has the port, or null.
uart* uart_at(uint16_t port) {
  // A UART owns eight consecutive ports: 0x3fd & ~7 is 0x3f8, the key of the first one.
  const auto found = machine::current().uarts.find(port & ~7);
  return found == machine::current().uarts.end() ? nullptr : &found->second;
}

// While this bit is set, registers 0 and 1 of the UART reach the divisor instead of the data and
// interrupt-enable registers.
bool latch_open(const uart& device) { return device.line_control & bit(7); }

}  // namespace

void fail_as_unexpected(const char* instruction) {
  ADD_FAILURE() << "unexpected " << instruction;
  end_run(outcome::halted);
}

machine::machine() : next_free_(allocation_start) {
  EXPECT_EQ(current_machine, nullptr) << "there is one machine at a time";
  current_machine = this;
  // The order matters. The record is allocated in the fresh RAM, and the reload overwrites
  // whatever was assigned to a boot variable before it.
  map_fresh_ram();
  reload_boot_state();
  boot_record_ptr = record_ = &make<boot_record>();

  cpuid(cpuid::highest_standard_leaf).eax = cpuid::structured_features;
  // Bit 30 of ecx announces RDRAND, bit 4 of edx the time-stamp counter and bit 0 the x87 unit.
  // Leaves that nobody sets read as zeros, because the lookup creates them.
  cpuid(cpuid::features) = {.eax = 0, .ebx = 0, .ecx = bit(30), .edx = bit(4) | bit(0)};
  cpuid(cpuid::highest_extended_leaf).eax = cpuid::extended_features;
  on_cpuid = [this](uint32_t leaf, uint32_t subleaf) { return cpuid(leaf, subleaf); };
  on_port_read = [](uint16_t) { return uint8_t{0xff}; };
  on_rdrand = [](uint64_t& value) {
    value = 0;
    return true;
  };
}

machine::~machine() { current_machine = nullptr; }

machine& machine::current() { return *current_machine; }

// The outer jump buffer is put back on both ways out, so a nested run() ends only itself. A
// longjmp brings control back to the setjmp with the outcome as its value, and the code is then
// not called again.
outcome machine::run(const std::function<void()>& code) {
  std::jmp_buf exit;
  std::jmp_buf* const outer = std::exchange(run_exit, &exit);
  const int how = setjmp(exit);
  if (how == 0) code();
  run_exit = outer;
  return static_cast<outcome>(how);
}

void machine::open_console() { con_serial_setup(first_serial_port, default_baud); }

std::string machine::console() const {
  std::string text = uarts.at(first_serial_port).sent;
  std::erase(text, '\r');
  return text;
}

boot_record& machine::record() { return *record_; }

void machine::set_command_line(std::string_view text) {
  // The extra byte is the terminating zero, which the zeroed memory already supplies.
  const uint64_t line = allocate(text.size() + 1);
  std::ranges::copy(text, at<char>(line));
  set_command_line_address(record(), line);
}

// Nothing is ever given back. After 10 bytes at 0x60000000, a page-aligned request gets
// 0x60001000. Running past the RAM fails the test but still returns the address.
uint64_t machine::allocate(uint64_t size, uint64_t alignment) {
  const uint64_t address = align_up(next_free_, alignment);
  next_free_ = address + size;
  EXPECT_LE(next_free_, ram_end);
  return address;
}

}  // namespace boot::sim

namespace boot::cpu {
namespace {

sim::machine& pc() { return sim::machine::current(); }

}  // namespace

cpuid_result cpuid_leaf(uint32_t leaf, uint32_t subleaf) { return pc().on_cpuid(leaf, subleaf); }

uint64_t read_msr(uint32_t msr) {
  // This check comes before the lookup, which would itself create the missing entry with value 0.
  EXPECT_TRUE(pc().msrs.contains(msr)) << "there is no MSR " << std::hex << msr;
  return pc().msrs[msr];
}

// Writing creates the register if need be, so a later read of it succeeds.
void write_msr(uint32_t msr, uint64_t value) { pc().msrs[msr] = value; }
uint64_t read_cr0() { return pc().cr0; }
void write_cr0(uint64_t value) { pc().cr0 = value; }
uint64_t read_cr2() { return pc().cr2; }
uint64_t read_cr3() { return pc().cr3; }
void write_cr3(uint64_t value) { pc().cr3 = value; }
uint64_t read_cr4() { return pc().cr4; }
uint64_t read_xcr0() { return pc().xcr0; }

void load_gdt(const table_pointer& table) { pc().gdt = table; }
void load_idt(const table_pointer& table) { pc().idt = table; }

bool interrupts_enabled() { return pc().interrupts; }
void disable_interrupts() { pc().interrupts = false; }
void enable_interrupts() { pc().interrupts = true; }

uint8_t in8(uint16_t port) {
  const sim::uart* device = sim::uart_at(port);
  if (!device) return pc().on_port_read(port);
  switch (port & 7) {
    case 0: return sim::latch_open(*device) ? device->divisor : 0;
    case 1: return sim::latch_open(*device) ? device->divisor >> 8 : 0;
    case 3: return device->line_control;
    // The line status register ends up here too. All ones include its transmitter-empty bits, so a
    // loop that waits for them finishes at once.
    default: return 0xff;
  }
}

void out8(uint16_t port, uint8_t value) {
  sim::uart* device = sim::uart_at(port);
  if (!device) return pc().port_writes.push_back({port, value});
  const unsigned index = port & 7;
  if (index == 3) {
    device->line_control = value;
  } else if (sim::latch_open(*device) && index < 2) {
    // The divisor is little-endian in memory, so index 0 is its low byte: writing 0x80 there and
    // 0x01 to index 1 gives 0x180. This branch must precede those for plain registers 0 and 1.
    reinterpret_cast<uint8_t*>(&device->divisor)[index] = value;
  } else if (index == 0) {
    device->sent += static_cast<char>(value);
  } else if (index == 1) {
    device->interrupt_enable = value;
  } else if (index == 2) {
    device->fifo_control = value;
  } else if (index == 4) {
    device->modem_control = value;
  }
}

// Word writes are logged even when the port belongs to a UART.
void out16(uint16_t port, uint16_t value) { pc().port_writes.push_back({port, value}); }

uint16_t read_bios_data_word(uint64_t address) { return pc().bios_data[address]; }
void memory_fence() {}
void flush_cache_line(uint64_t address) { pc().flushed_lines.push_back(address); }

bool rdrand(uint64_t& value) { return pc().on_rdrand(value); }
uint64_t read_tsc() { return pc().tsc; }

x87_state reset_x87() {
  EXPECT_FALSE(pc().cr0 & (cr0::x87_emulation | cr0::task_switched)) << "FNINIT would fault";
  // The state FNINIT leaves: no status flags, all exceptions masked and full precision.
  return {.status = 0, .control = 0x37f};
}

// For requests that need no registers: what the hook writes to them is dropped.
void vmgexit() { vmgexit({}); }

service_registers vmgexit(service_registers registers) {
  sim::required(pc().on_vmgexit, "VMGEXIT")(registers);
  return registers;
}

pvalidate_result pvalidate(uint64_t page, bool validate) {
  return sim::required(pc().on_pvalidate, "PVALIDATE")(page, validate);
}

uint32_t rmpadjust(uint64_t page, uint64_t attributes) {
  return sim::required(pc().on_rmpadjust, "RMPADJUST")(page, attributes);
}

void pause() {}

void call_code(uint64_t address, uint64_t argument) {
  sim::required(pc().on_call_code, "call of copied code")(address, argument);
}

void jump_to_kernel(uint64_t entry, uint64_t record) {
  // Both must be stored first, since end_run() does not return. The test reads them after run().
  pc().kernel_entry = entry;
  pc().kernel_record = record;
  sim::end_run(sim::outcome::entered_kernel);
}

void halt_forever() { sim::end_run(sim::outcome::halted); }

}  // namespace boot::cpu
