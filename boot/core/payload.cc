#include "core/payload.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <span>

#include "core/error.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/memory.h"

namespace boot {
namespace {

int payload_zstd_error(size_t result, unpack_error_fn error_fn) {
  switch (ZSTD_getErrorCode(result)) {
    case ZSTD_error_memory_allocation: error_fn("ZSTD decompressor ran out of memory"); break;
    case ZSTD_error_prefix_unknown:
      error_fn("Input is not in the ZSTD format (wrong magic bytes)");
      break;
    case ZSTD_error_corruption_detected:
    case ZSTD_error_checksum_wrong:
    case ZSTD_error_dstSize_tooSmall: error_fn("ZSTD-compressed data is corrupt"); break;
    default: error_fn("ZSTD-compressed data is probably corrupt"); break;
  }
  return error::failed;
}

// In one call, straight into the output: the decoder then needs no window buffer.
int decompress(uint64_t output, unpack_error_fn error_fn) {
  const heap_block<uint8_t> workspace(zstd_workspace_size);
  ZSTD_DCtx* context =
      workspace ? ZSTD_initStaticDCtx(workspace.get(), zstd_workspace_size) : nullptr;
  if (!context) {
    error_fn("Out of memory while allocating zstd_dctx");
    return error::failed;
  }

  const size_t frame_size = ZSTD_findFrameCompressedSize(payload_data, payload_in_len);
  if (ZSTD_isError(frame_size)) return payload_zstd_error(frame_size, error_fn);

  const size_t capacity = payload_out_len ? payload_out_len : highest_address - output;
  const size_t result =
      ZSTD_decompressDCtx(context, at(output), capacity, payload_data, frame_size);
  return ZSTD_isError(result) ? payload_zstd_error(result, error_fn) : 0;
}

// Moves the segments from their places in the file to their places in the kernel, and returns the
// entry's offset. The moves overwrite the headers, so it works from copies.
uint64_t load_segments(uint64_t output) {
  const auto header = load<elf_header>(output);
  if (header.magic != elf_magic) stub_fatal("Kernel is not a valid ELF file");

  const heap_block<elf_program_header> copy(header.e_phnum);
  if (!copy) stub_fatal("Failed to allocate space for phdrs");
  const std::span segments(copy.get(), header.e_phnum);
  memcpy(segments.data(), at(output + header.e_phoff), segments.size_bytes());

  for (const elf_program_header& segment : segments) {
    if (segment.p_type != elf_segment_type::load) continue;
    if (!is_aligned(segment.p_align, kernel_alignment)) {
      stub_fatal("Alignment of LOAD segment isn't multiple of 2MB");
    }
    memmove(at(output + segment.p_paddr - kernel_physical_link_address),
            at(output + segment.p_offset), segment.p_filesz);
  }
  return header.e_entry - kernel_physical_link_address;
}

// Adds `delta` to every Word that the list below `list_end` names. Returns the list's start.
template <typename Word>
uint64_t apply_fixups(uint64_t output, uint64_t list_end, Word delta, const char* outside_message) {
  uint64_t position = list_end - sizeof(reloc_entry);
  for (; const auto entry = load<reloc_entry>(position); position -= sizeof(reloc_entry)) {
    const uint64_t offset = reloc_offset(entry);
    if (offset > reloc_window) stub_fatal(outside_message);
    store<Word>(output + offset, load<Word>(output + offset) + delta);
  }
  return position;
}

void relocate(uint64_t output, uint64_t delta) {
  const uint64_t end_of_64bit_list = apply_fixups<uint32_t>(
      output, output + payload_out_len, low_half(delta), "32-bit relocation outside of kernel!\n");
  apply_fixups<uint64_t>(output, end_of_64bit_list, delta,
                         "64-bit relocation outside of kernel!\n");
}

}  // namespace

int64_t payload_unpack(uint64_t output, uint64_t virtual_base, unpack_error_fn error_fn) {
  boot_heap_place();
  if (decompress(output, error_fn) != 0) return error::failed;
  const uint64_t entry_offset = load_segments(output);
  if (const uint64_t delta = virtual_base - kernel_physical_link_address) relocate(output, delta);
  return static_cast<int64_t>(entry_offset);
}

}  // namespace boot
