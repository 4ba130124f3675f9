#include "kernel/console.h"

#include "kernel/processor.h"

namespace quarn {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The port keeps the rate that it was left with.
void send(char character) {
  constexpr uint16_t transmit = 0x3f8, line_status = 0x3fd;
  constexpr uint8_t transmitter_empty = 1 << 5;
  while (!(port_read<uint8_t>(line_status) & transmitter_empty)) {
  }
  port_write(transmit, character);
}

void print_character(char character) {
  if (character == '\n') send('\r');
  send(character);
}

void print_digits(uint64_t value, unsigned base) {
  if (value >= base) print_digits(value / base, base);
  send(hex_digits[value % base]);
}

}  // namespace

void print(const char* text) {
  while (*text) print_character(*text++);
}

void print(std::string_view text) {
  for (const char character : text) print_character(character);
}

void print(hex number) {
  print("0x");
  print_digits(number.value, 16);
}

void print(hex_bytes data) {
  for (const uint8_t byte : data.bytes) {
    send(hex_digits[byte / 16]);
    send(hex_digits[byte % 16]);
  }
}

void print_decimal(uint64_t magnitude, bool negative) {
  if (negative) send('-');
  print_digits(magnitude, 10);
}

void power_off() {
  constexpr uint16_t emulator_exit_port = 0xf4;
  port_write<uint8_t>(emulator_exit_port, 0);
  halt_forever();
}

}  // namespace quarn
