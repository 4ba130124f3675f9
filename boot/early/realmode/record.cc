#include "early/realmode/record.h"

#include "early/realmode/cpu.h"

namespace boot::realmode {
namespace {

// How loaders named the command line before the header had a field for it.
struct [[gnu::packed]] old_command_line {
  uint16_t magic;
  uint16_t offset;
};
constexpr uint16_t old_command_line_place = 0x20;
constexpr uint16_t old_command_line_magic = 0xa33f;
constexpr uint16_t old_setup_segment = 0x9000;

template <typename T>
const T& loaded(uint16_t offset) {
  return *static_cast<const T*>(cpu::near_pointer(offset));
}

}  // namespace

alignas(16) boot_record realmode_record;

void realmode_header_copy() {
  load_header& header = realmode_record.load_header;
  header = loaded<load_header>(load_header_offset);

  const auto& old = loaded<old_command_line>(old_command_line_place);
  if (header.command_line_address || old.magic != old_command_line_magic) return;
  // A line beyond what moves along with the setup is where such loaders used to put the setup.
  const bool moved = old.offset < header.setup_copy_size;
  header.command_line_address =
      linear_address({old.offset, moved ? cpu::setup_segment() : old_setup_segment});
}

}  // namespace boot::realmode
