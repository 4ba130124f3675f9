// The #VC handler's emulation of IN, OUT, INS and OUTS.

#include <algorithm>
#include <optional>

#include "core/memory.h"
#include "early/sev/vc_handler.h"

namespace boot {
namespace {

// The opcodes of the forms that move a byte. Each has a wider form at the next opcode.
enum class port_opcode : uint32_t {
  in_string = 0x6c,
  out_string = 0x6e,
  in_immediate = 0xe4,
  out_immediate = 0xe6,
  in_dx = 0xec,
  out_dx = 0xee,
};
constexpr uint32_t wide_form = 1;

struct port_access {
  uint16_t port;
  bool input;
  bool string;
  bool repeated;
  uint64_t size;  // Of one element, in bytes.
  uint64_t address_size;

  // As the GHCB standard encodes it. The two sizes are powers of two, and so one bit each.
  uint64_t exit_information() const {
    constexpr uint64_t ds_segment = 3;
    const uint64_t segment = string && !input ? ds_segment : 0;
    return uint64_t{input} | uint64_t{string} << 2 | uint64_t{repeated} << 3 | size << 4 |
           address_size << 6 | segment << 10 | uint64_t{port} << 16;
  }
};

std::optional<port_access> decode_access(const exc_frame& frame, insn_record& insn) {
  using enum port_opcode;
  // Behind these prefixes the same opcode bytes belong to other maps.
  if (insn.vex.byte_count != 0 || insn.rex.byte_count > 1) return {};

  const port_opcode opcode{insn.opcode.value & ~wide_form};
  const bool string = opcode == in_string || opcode == out_string;
  const bool immediate = opcode == in_immediate || opcode == out_immediate;
  if (!string && !immediate && opcode != in_dx && opcode != out_dx) return {};

  const uint64_t wide_size = insn.operand_size == 2 ? 2 : 4;
  return port_access{
      .port = immediate ? uint16_t{insn.immediate.byte(0)} : static_cast<uint16_t>(frame.rdx),
      .input = opcode == in_string || opcode == in_immediate || opcode == in_dx,
      .string = string,
      .repeated = insn_is_rep_prefixed(insn),
      .size = insn.opcode.value & wide_form ? wide_size : 1,
      .address_size = insn.address_size};
}

emulation transfer_register(exc_frame& frame, ghcb& page, const port_access& access) {
  const uint64_t mask = bit(8 * access.size) - 1;
  page.set(ghcb_field::rax, access.input ? 0 : frame.rax & mask);
  if (!ghcb_exit_call(page, ghcb_exit::port_io, access.exit_information(), 0)) {
    return emulation::failed;
  }
  if (access.input) {
    if (!page.is_valid(ghcb_field::rax)) return emulation::failed;
    frame.rax = page.get(ghcb_field::rax) & mask;
  }
  return emulation::done;
}

// The elements pass through the page's shared buffer. When they do not all fit, the instruction
// runs again for the rest.
emulation transfer_string(exc_frame& frame, ghcb& page, const port_access& access) {
  const uint64_t size = access.size;
  const uint64_t count =
      access.repeated ? std::min(frame.rcx, sizeof(page.shared_buffer) / size) : 1;
  const uint64_t step = frame.rflags & rflags::direction ? -size : size;
  uint64_t& memory = access.input ? frame.rdi : frame.rsi;

  for (uint64_t i = 0; i < count && !access.input; ++i) {
    memcpy(&page.shared_buffer[i * size], at(memory + i * step), size);
  }
  page.set(ghcb_field::scratch, address_of(page.shared_buffer));
  if (!ghcb_exit_call(page, ghcb_exit::port_io, access.exit_information(), count)) {
    return emulation::failed;
  }
  for (uint64_t i = 0; i < count && access.input; ++i) {
    memcpy(at(memory + i * step), &page.shared_buffer[i * size], size);
  }

  memory += count * step;
  if (!access.repeated) return emulation::done;
  frame.rcx -= count;
  return frame.rcx ? emulation::run_again : emulation::done;
}

}  // namespace

emulation vc_emulate_port_io(vc_context& context) {
  auto& [frame, page, insn] = context;
  const auto access = decode_access(frame, insn);
  if (!access) return emulation::failed;
  return access->string ? transfer_string(frame, page, *access)
                        : transfer_register(frame, page, *access);
}

}  // namespace boot
