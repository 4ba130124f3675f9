// A TDX guest's port I/O. The port instructions would raise an exception, so it asks the host.

#include "core/port_io.h"

#include <utility>

#include "core/cpu.h"
#include "core/fatal.h"
#include "core/memory.h"
#include "early/tdx/tdcall.h"
#include "early/tdx/tdx.h"

namespace boot {
namespace {

enum class direction : uint64_t { read = 0, write = 1 };

[[noreturn]] void tdx_tdvmcall_fatal() {
  // Printing the message makes further host calls, which may fail in the same way.
  static bool reporting;
  if (std::exchange(reporting, true)) cpu::halt_forever();
  stub_fatal("TDVMCALL failed. TDX module bug?");
}

// Returns the host's status, which is 0 for success.
uint64_t tdx_tdvmcall_checked(tdx_call_args& args) {
  constexpr uint64_t shared_registers = 0xffcc;  // RDX, RBX, RSI, RDI and R8 to R15.
  args.rcx = shared_registers;
  if (tdx_tdcall_all_regs(tdx_leaf::call_host, args) != 0) tdx_tdvmcall_fatal();
  return args.r10;
}

// A read that the host refuses gives all ones, like a port without a device.
uint64_t port_request(direction way, uint16_t port, uint64_t size, uint16_t value = 0) {
  constexpr uint64_t port_io_request = 30;
  tdx_call_args args{};
  args.r11 = port_io_request;
  args.r12 = size;
  args.r13 = static_cast<uint64_t>(way);
  args.r14 = port;
  args.r15 = value;
  return tdx_tdvmcall_checked(args) == 0 ? args.r11 : UINT64_MAX;
}

uint8_t tdx_port_read_u8(uint16_t port) {
  return port_request(direction::read, port, sizeof(uint8_t));
}

void tdx_port_write_u8(uint8_t value, uint16_t port) {
  port_request(direction::write, port, sizeof(value), value);
}

void tdx_port_write_u16(uint16_t value, uint16_t port) {
  port_request(direction::write, port, sizeof(value), value);
}

}  // namespace

bool tdx_guest_detect() {
  constexpr uint32_t identification_leaf = 0x21;
  const auto answer = cpu::cpuid_leaf(identification_leaf);
  const uint32_t name[] = {answer.ebx, answer.edx, answer.ecx};
  return !mem_differs(name, "IntelTDX    ", sizeof(name));
}

void tdx_detect_and_setup() {
  if (tdx_guest_detect()) port_io_install(tdx_port_read_u8, tdx_port_write_u8, tdx_port_write_u16);
}

}  // namespace boot
