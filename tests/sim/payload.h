// The payload of the simulated image, which a test chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel_format.h"

namespace boot::sim {

using bytes = std::vector<uint8_t>;

// A small kernel: code at its start and data 2 MiB further, each holding one address to fix up.
struct tiny_kernel {
  static constexpr uint64_t entry_offset = 0x20;
  static constexpr uint64_t data_offset = 2 * mib;
  static constexpr uint64_t segment_size = page_size;
  static constexpr uint64_t fixup32_offset = 0x101;
  static constexpr uint64_t fixup64_offset = data_offset + 0x203;
  static constexpr uint64_t loaded_size = 3 * mib;
  static constexpr uint64_t footprint = 6 * mib;

  tiny_kernel();

  // The file with its relocation table.
  bytes file() const;

  elf_header header;
  std::vector<elf_program_header> segments;
  std::vector<uint64_t> fixups32{fixup32_offset}, fixups64{fixup64_offset};  // Offsets.
  memory_region exec_tail{data_offset, segment_size};  // What the stub protects beside the first.
};

// One zstd frame with a checksum.
bytes compress(const bytes& content);

// Sets the payload and every constant that the packer would derive.
void carry(const tiny_kernel& kernel = {}, uint64_t loaded_size = tiny_kernel::loaded_size);
// Replaces only the frame.
void carry_frame(const bytes& frame);

// The virtual base for which a tiny kernel at `output` has been relocated. Fails the test unless it
// is loaded there and both its fix-ups agree.
uint64_t virtual_base_of_kernel_at(uint64_t output);

}  // namespace boot::sim
