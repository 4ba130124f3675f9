// A simulated PC behind the processor layer. A test makes one, adjusts it, runs boot code on it and
// looks at what happened.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/boot_record.h"
#include "core/cpu.h"
#include "early/tdx/tdcall.h"

namespace boot::sim {

// The host process has zeroed memory at these very addresses. The test program itself and its stack
// lie just above, so whatever is not on the host's heap has a 32-bit address.
inline constexpr uint64_t ram_start = 64 * kib;
inline constexpr uint64_t ram_end = 0x70000000;

enum class outcome { returned, halted, entered_kernel };

struct port_write {
  uint16_t port, value;
  bool operator==(const port_write&) const = default;
};

// An 8250 that is always ready.
struct uart {
  uint16_t divisor = 0;
  uint8_t line_control = 0, interrupt_enable = 0xff, fifo_control = 0xff, modem_control = 0xff;
  std::string sent;
};

// Making one is a power-on: memory is zero, and the boot code's variables are as they were loaded.
// There is one at a time.
class machine {
 public:
  machine();
  machine(const machine&) = delete;
  ~machine();

  static machine& current();

  // A halt or the jump to the kernel ends the call on the spot. No destructor runs, as in the
  // image.
  outcome run(const std::function<void()>& code);

  // Turns the early console on, as the legacy road does.
  void open_console();
  // What went to the first serial port, without carriage returns.
  std::string console() const;

  // The record that boot_record_ptr names, and its command line.
  boot_record& record();
  void set_command_line(std::string_view text);

  // Zeroed memory in the upper part of the RAM.
  uint64_t allocate(uint64_t size, uint64_t alignment = page_size);
  template <typename T>
  T& make(uint64_t extra_bytes = 0) {
    return *at<T>(allocate(sizeof(T) + extra_bytes));
  }

  // The processor: by default with RDRAND and a time-stamp counter, and with 4-level paging only.
  cpu::cpuid_result& cpuid(uint32_t leaf, uint32_t subleaf = 0) { return leaves_[{leaf, subleaf}]; }
  std::map<uint32_t, uint64_t> msrs;  // Reading one that is not here fails the test.
  uint64_t cr0 = 0, cr2 = 0, cr3 = 0, cr4 = 0, xcr0 = 1;
  cpu::table_pointer gdt{}, idt{};
  bool interrupts = false;
  uint64_t tsc = 0;
  std::map<uint64_t, uint16_t> bios_data;

  // The devices.
  std::map<uint16_t, uart> uarts{{0x3f8, {}}, {0x2f8, {}}, {0x3e8, {}}, {0x2e8, {}}};
  std::vector<port_write> port_writes;  // To every other port.

  // What the boot code did.
  std::vector<uint64_t> flushed_lines;
  uint64_t encryption_checked_table = 0;
  uint64_t kernel_entry = 0, kernel_record = 0;

  // Instructions whose effect a test supplies. Those without a default fail the test when unset.
  std::function<cpu::cpuid_result(uint32_t leaf, uint32_t subleaf)> on_cpuid;  // Default: cpuid().
  std::function<uint8_t(uint16_t port)> on_port_read;  // Of every other port. Default: all ones.
  std::function<bool(uint64_t& value)> on_rdrand;      // Default: succeeds with 0.
  bool zstd_context_refused = false;                   // ZSTD_initStaticDCtx answers null.
  std::function<void(cpu::service_registers& registers)> on_vmgexit;
  std::function<cpu::pvalidate_result(uint64_t page, bool validate)> on_pvalidate;
  std::function<uint32_t(uint64_t page, uint64_t attributes)> on_rmpadjust;
  std::function<void(uint64_t address, uint64_t argument)> on_call_code;
  std::function<uint64_t(tdx_leaf leaf, tdx_call_args& args)> on_tdcall;
  std::function<uint32_t(uint32_t function, const uint32_t* slots)> on_mixed_call;

 private:
  std::map<std::pair<uint32_t, uint32_t>, cpu::cpuid_result> leaves_;
  uint64_t next_free_;
  boot_record* record_;
};

[[noreturn]] void fail_as_unexpected(const char* instruction);

template <typename Hook>
const Hook& required(const Hook& hook, const char* instruction) {
  if (!hook) fail_as_unexpected(instruction);
  return hook;
}

}  // namespace boot::sim
