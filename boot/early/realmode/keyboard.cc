#include "early/realmode/keyboard.h"

#include "early/realmode/bios.h"
#include "early/realmode/record.h"

namespace boot::realmode {
namespace {

constexpr uint16_t read_key = 0x0000;
constexpr uint16_t peek_key = 0x0100;
constexpr uint16_t read_shift_state = 0x0200;
constexpr uint16_t set_repeat_rate = 0x0305;
constexpr uint16_t shortest_delay_fastest_rate = 0;

uint8_t clock_seconds() {
  constexpr uint16_t read_time = 0x0200;
  return bios_query(bios_service::clock, {.ax = read_time}).dh;
}

}  // namespace

void realmode_keyboard_init() {
  realmode_record.keyboard_flags = bios_query(bios_service::keyboard, {.ax = read_shift_state}).al;
  bios_command(bios_service::keyboard, {.ax = set_repeat_rate, .bx = shortest_delay_fastest_rate});
}

bool realmode_key_pending() {
  return !(bios_query(bios_service::keyboard, {.ax = peek_key}).eflags & zero_flag);
}

char realmode_getchar() { return bios_query(bios_service::keyboard, {.ax = read_key}).al; }

void realmode_key_flush() {
  while (realmode_key_pending()) realmode_getchar();
}

char realmode_getchar_timeout() {
  constexpr int timeout_seconds = 30;
  uint8_t seconds = clock_seconds();
  for (int left = timeout_seconds; left;) {
    if (realmode_key_pending()) return realmode_getchar();
    if (const uint8_t now = clock_seconds(); now != seconds) {
      seconds = now;
      --left;
    }
  }
  return 0;
}

}  // namespace boot::realmode
