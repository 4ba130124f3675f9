#include "early/realmode/cmdline.h"

#include "early/realmode/cpu.h"
#include "early/realmode/record.h"

namespace boot::realmode {
namespace {

constexpr uint32_t real_mode_limit = 0x100000;

// A place in the line. The end of the line's segment counts as the end of the line.
class cursor {
 public:
  bool readable() const { return address_ != 0 && address_ < real_mode_limit; }
  int32_t position() const { return position_; }

  uint8_t peek() const {
    const uint32_t offset = address_ % paragraph_size + position_;
    if (offset >= segment_size) return 0;
    return cpu::far_read<uint8_t>(
        {static_cast<uint16_t>(offset), static_cast<uint16_t>(address_ / paragraph_size)});
  }
  void advance() { ++position_; }
  bool in_word() const { return peek() > ' '; }

  void skip_word() {
    while (in_word()) advance();
  }

  // False at the end of the line.
  bool find_word() {
    while (peek() && !in_word()) advance();
    return in_word();
  }

  // Moves on for as long as the text matches.
  bool take(const char* text) {
    for (; *text; ++text, advance()) {
      if (peek() != static_cast<uint8_t>(*text)) return false;
    }
    return true;
  }

 private:
  uint32_t address_ = realmode_record.load_header.command_line_address;
  int32_t position_ = 0;
};

int32_t take_value(cursor& line, span<char> buffer) {
  uint32_t length = 0;
  for (; line.in_word(); line.advance(), ++length) {
    if (length + 1 < buffer.size) buffer.data[length] = line.peek();
  }
  if (buffer.size) buffer.data[min(length, buffer.size - 1)] = '\0';
  return length;
}

}  // namespace

int32_t realmode_cmdline_value(const char* option, span<char> buffer) {
  cursor line;
  if (!line.readable()) return -1;
  int32_t length = -1;
  for (; line.find_word(); line.skip_word()) {
    if (line.take(option) && line.take("=")) length = take_value(line, buffer);
  }
  return length;
}

int32_t realmode_cmdline_word(const char* option) {
  cursor line;
  if (!line.readable()) return -1;
  for (; line.find_word(); line.skip_word()) {
    const int32_t start = line.position();
    if (line.take(option) && !line.in_word()) return start + 1;
  }
  return 0;
}

}  // namespace boot::realmode
