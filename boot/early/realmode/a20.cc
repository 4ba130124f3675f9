#include "early/realmode/a20.h"

#include "early/realmode/bios.h"
#include "early/realmode/cpu.h"
#include "early/realmode/port_io.h"

namespace boot::realmode {
namespace {

constexpr int max_attempts = 255;
constexpr uint32_t short_test = 32;
constexpr uint32_t long_test = 0x200000;  // Some gates take their time.

// The vector of an interrupt that nobody raises, and the word 1 MiB above it.
constexpr far_pointer test_word{.offset = 0x200, .segment = 0};
constexpr far_pointer test_word_mirror{.offset = 0x210, .segment = 0xffff};

constexpr uint16_t bios_open_gate = 0x2401;

constexpr uint16_t kbc_data_port = 0x60;
constexpr uint16_t kbc_status_port = 0x64;
constexpr uint16_t kbc_command_port = 0x64;
constexpr uint8_t kbc_output_full = 1 << 0;
constexpr uint8_t kbc_input_full = 1 << 1;
constexpr uint8_t kbc_write_output_lines = 0xd1;
constexpr uint8_t kbc_lines_with_a20 = 0xdf;
constexpr uint8_t kbc_no_operation = 0xff;

constexpr uint16_t fast_gate_port = 0x92;
constexpr uint8_t fast_reset = 1 << 0;
constexpr uint8_t fast_gate_open = 1 << 1;

bool realmode_a20_test(uint32_t rounds) {
  const auto saved = cpu::far_read<uint32_t>(test_word);
  bool open = false;
  for (uint32_t round = 1; round <= rounds && !open; ++round) {
    cpu::far_write(test_word, saved + round);
    realmode_io_delay();
    open = cpu::far_read<uint32_t>(test_word_mirror) != saved + round;
  }
  cpu::far_write(test_word, saved);
  return open;
}

// Waits until the keyboard controller is idle. -1: there is none, or it is stuck.
int realmode_kbc_drain() {
  constexpr int max_rounds = 100000;
  constexpr uint8_t empty_bus = 0xff;
  int empty_reads_left = 32;
  for (int round = 0; round < max_rounds; ++round) {
    realmode_io_delay();
    const uint8_t status = port_read(kbc_status_port);
    if (status == empty_bus && --empty_reads_left == 0) return -1;
    if (status & kbc_output_full) {
      realmode_io_delay();
      port_read(kbc_data_port);
    } else if (!(status & kbc_input_full)) {
      return 0;
    }
  }
  return -1;
}

void open_by_keyboard_controller() {
  realmode_kbc_drain();
  port_write(kbc_command_port, kbc_write_output_lines);
  realmode_kbc_drain();
  port_write(kbc_data_port, kbc_lines_with_a20);
  realmode_kbc_drain();
  // A controller that USB firmware emulates waits for this to end the sequence.
  port_write(kbc_command_port, kbc_no_operation);
  realmode_kbc_drain();
}

void open_by_fast_gate() {
  port_write(fast_gate_port, (port_read(fast_gate_port) & ~fast_reset) | fast_gate_open);
}

// From the most harmless way to the least.
bool attempt() {
  if (realmode_a20_test(short_test)) return true;

  bios_command(bios_service::system, {.ax = bios_open_gate});
  if (realmode_a20_test(short_test)) return true;

  // The BIOS may have asked the controller, which may only now have got round to it.
  const bool has_controller = realmode_kbc_drain() == 0;
  if (realmode_a20_test(short_test)) return true;

  if (has_controller) {
    open_by_keyboard_controller();
    if (realmode_a20_test(long_test)) return true;
  }

  open_by_fast_gate();
  return realmode_a20_test(long_test);
}

}  // namespace

int realmode_a20_enable() {
  for (int attempts = 0; attempts < max_attempts; ++attempts) {
    if (attempt()) return 0;
  }
  return -1;
}

}  // namespace boot::realmode
