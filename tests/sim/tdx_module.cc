/*
 * Plays the TDX module and the host for a simulated guest. The constructor hangs a handler on the
 * machine that sends leaf 0 to the host's port I/O and leaf 6 to page acceptance. offer(),
 * `host_status` and `calls_to_refuse` decide the answers, and `accepted` and `host_calls` record
 * the calls. Refusals come back as status codes, while a malformed call fails the test.
 */
#include "sim/tdx_module.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace boot::sim {
namespace {

constexpr uint64_t invalid_operand = 0xc000010000000000, size_mismatch = 0xc0000b0b00000000;

}  // namespace

std::ostream& operator<<(std::ostream& out, const address_range& range) {
  return out << std::hex << "[0x" << range.start << ", 0x" << range.end << ")" << std::dec;
}

tdx_module::tdx_module(machine& pc) {
  const auto part = [](int index) {
    return load<uint32_t>(address_of("IntelTDX    ") + 4 * index);
  };
  // The twelve characters go out in the order EBX, EDX, ECX, so part 1, "lTDX", lands in EDX.
  pc.cpuid(0x21) = {.eax = 0, .ebx = part(0), .ecx = part(2), .edx = part(1)};
  pc.on_tdcall = [this](tdx_leaf leaf, tdx_call_args& args) {
    if (leaf == tdx_leaf{0}) return call_host(args);
    if (leaf == tdx_leaf{6}) return accept_page(args);
    fail_as_unexpected("TDCALL leaf");
  };
}

void tdx_module::offer(uint64_t start, uint64_t end, uint64_t mapped_page_size) {
  offered_.push_back({start, end, mapped_page_size});
}

uint64_t tdx_module::accept_page(const tdx_call_args& args) {
  const uint64_t level = args.rcx % page_size, start = args.rcx - level;
  if (level > 2) fail_as_unexpected("page level");
  const uint64_t size = page_size << 9 * level, end = start + size;
  EXPECT_TRUE(is_aligned(start, size));
  EXPECT_EQ(args.rdx | args.r8 | args.r9 | args.r10 | args.r11, 0);

  // Accepting a page clears it.
  EXPECT_TRUE(
      std::ranges::none_of(accepted, [&](auto& r) { return r.start < end && start < r.end; }))
      << address_range{start, end} << " is accepted twice";
  const auto range =
      std::ranges::find_if(offered_, [&](auto& r) { return r.start <= start && end <= r.end; });
  if (range == offered_.end()) return invalid_operand;
  // Only a page that passes is recorded, so a guest may retry with a smaller size without seeming
  // to accept twice.
  if (size > range->mapped_page_size) return size_mismatch;
  accepted.push_back({start, end});
  return 0;
}

uint64_t tdx_module::call_host(tdx_call_args& args) {
  constexpr uint64_t shared_registers = 0xffcc, port_io = 30, junk = 0xbad0bad0bad0ba00;
  ++host_calls;
  if (calls_to_refuse > 0) return --calls_to_refuse, invalid_operand;
  EXPECT_EQ(args.rcx, shared_registers);
  EXPECT_EQ(args.rdx | args.r8 | args.r9 | args.r10 | args.rbx | args.rdi | args.rsi, 0);
  EXPECT_EQ(args.r11, port_io);

  const uint64_t size = args.r12, is_write = args.r13, port = args.r14, value = args.r15;
  EXPECT_TRUE(size == 1 || (size == 2 && is_write));
  EXPECT_TRUE(is_write <= 1 && port <= UINT16_MAX && value >> 8 * size == 0);
  args.r10 = host_status;
  // The low byte of the junk is zero, so an input byte 0x41 makes R11 0xbad0bad0bad0ba41, and the
  // guest must keep only the low byte.
  args.r11 = junk;
  // The call itself succeeded, so the module returns 0; the host's refusal shows only in R10.
  if (host_status) return 0;

  if (!is_write) {
    args.r11 |= cpu::in8(port);
  } else if (size == 1) {
    cpu::out8(port, value);
  } else {
    cpu::out16(port, value);
  }
  return 0;
}

}  // namespace boot::sim
