/*
 * Builds the compressed kernel that the boot code unpacks, and checks the result. A tiny_kernel
 * produces an ELF file with a relocation table, compress() turns it into a zstd frame, and carry()
 * stores that frame along with the constants that describe it. After the boot code has run,
 * virtual_base_of_kernel_at() derives the chosen base from the relocated addresses.
 */
#include "sim/payload.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

#include "sim/machine.h"

// The boot code declares these constant, as they are in the image.
extern "C" {
uint8_t payload_data[64 * boot::kib];
uint32_t payload_in_len, payload_out_len;
uint64_t unpacked_min_size, reloc_window, exec_head_size, exec_tail_offset, exec_tail_size;
}

// The decoder's own refusal cannot be provoked through its workspace, which the heap aligns.
extern "C" {
// With the linker's --wrap option, calls of the plain name arrive at the __wrap_ function, and the
// __real_ name reaches the library.
ZSTD_DCtx* __real_ZSTD_initStaticDCtx(void* workspace, size_t size);
ZSTD_DCtx* __wrap_ZSTD_initStaticDCtx(void* workspace, size_t size) {
  if (boot::sim::machine::current().zstd_context_refused) return nullptr;
  return __real_ZSTD_initStaticDCtx(workspace, size);
}
}

namespace boot::sim {
namespace {

// As a linker lays it out: the headers have the file's first 2 MiB to themselves.
constexpr uint64_t file_offset_of_kernel = 2 * mib;

template <typename T>
void put(bytes& file, uint64_t offset, const T& value) {
  // The file only ever grows, so writing at file.size() appends and writing further in leaves the
  // size alone.
  file.resize(std::max(file.size(), offset + sizeof(value)));
  store(address_of(file.data()) + offset, value);
}

elf_program_header segment_at(uint64_t offset) {
  return {.p_type = elf_segment_type::load,
          .p_flags = 0,
          .p_offset = file_offset_of_kernel + offset,
          .p_vaddr = kernel_virtual_link_address + offset,
          .p_paddr = kernel_physical_link_address + offset,
          .p_filesz = tiny_kernel::segment_size,
          .p_memsz = tiny_kernel::segment_size,
          .p_align = kernel_alignment};
}

}  // namespace

tiny_kernel::tiny_kernel() : header{}, segments{segment_at(0), segment_at(data_offset)} {
  header.magic = elf_magic;
  // The entry point is a physical address, while the fix-ups below hold virtual ones.
  header.e_entry = kernel_physical_link_address + entry_offset;
  header.e_phoff = sizeof(header);
  header.e_phnum = segments.size();
}

bytes tiny_kernel::file() const {
  // The zero-filled file ends with the second default segment, so the relocation table appended
  // below starts right behind it.
  bytes file(file_offset_of_kernel + data_offset + segment_size);
  put(file, 0, header);
  for (size_t i = 0; i < segments.size(); ++i) {
    put(file, header.e_phoff + i * sizeof(elf_program_header), segments[i]);
  }
  // Each place holds the link address itself, so after relocation it shows the shift directly.
  put(file, file_offset_of_kernel + fixup32_offset, low_half(kernel_virtual_link_address));
  put(file, file_offset_of_kernel + fixup64_offset, kernel_virtual_link_address);

  // A zero precedes each list. Read backwards from the end, the table gives the 32-bit places, a
  // zero, the 64-bit places and another zero.
  for (const auto& list : {fixups64, fixups32}) {
    put(file, file.size(), reloc_entry{0});
    for (uint64_t offset : list) {
      put(file, file.size(), low_half(kernel_virtual_link_address + offset));
    }
  }
  return file;
}

bytes compress(const bytes& content) {
  const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(),
                                                                     ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  // The frame does not tell its unpacked size, which travels separately in payload_out_len.
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 0);
  // Half the payload area leaves room for the length behind the frame. If the content does not
  // fit, zstd returns an error code, a huge number that makes resize() throw.
  bytes frame(sizeof(payload_data) / 2);
  frame.resize(
      ZSTD_compress2(context.get(), frame.data(), frame.size(), content.data(), content.size()));
  return frame;
}

void carry(const tiny_kernel& kernel, uint64_t loaded_size) {
  const bytes file = kernel.file();
  // This must be set before carry_frame(), which writes it behind the frame.
  payload_out_len = file.size();
  unpacked_min_size = loaded_size;
  reloc_window = tiny_kernel::fixup64_offset;
  exec_head_size = tiny_kernel::segment_size;
  exec_tail_offset = kernel.exec_tail.start;
  exec_tail_size = kernel.exec_tail.size;
  carry_frame(compress(file));
}

void carry_frame(const bytes& frame) {
  std::ranges::copy(frame, payload_data);
  // The unpacked length follows the frame directly and counts as input: a frame of 1000 bytes
  // gives a payload_in_len of 1004.
  store(address_of(payload_data) + frame.size(), payload_out_len);
  payload_in_len = frame.size() + sizeof(payload_out_len);
}

uint64_t virtual_base_of_kernel_at(uint64_t output) {
  const auto first_byte = load<uint64_t>(output + tiny_kernel::fixup64_offset);
  EXPECT_GE(first_byte, kernel_virtual_link_address);
  EXPECT_EQ(load<uint32_t>(output + tiny_kernel::fixup32_offset), low_half(first_byte));
  // The shift from the virtual link address, applied to the physical one. An unshifted kernel thus
  // yields kernel_physical_link_address.
  return first_byte - kernel_virtual_link_address + kernel_physical_link_address;
}

}  // namespace boot::sim
