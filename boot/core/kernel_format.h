// The kernel as the payload holds it: an ELF64 executable, followed by its relocation table.
//
// The table is a list of signed 32-bit words, each the link-time virtual address of a location
// that holds an address:   0, 64-bit locations..., 0, 32-bit locations...   It is read backwards.
#pragma once

#include "core/address.h"

namespace boot {

// Where the kernel's first byte is linked. It can be moved within its 1 GiB mapping area, and a
// "virtual base" is its offset in that area.
inline constexpr uint64_t kernel_physical_link_address = 16 * mib;
inline constexpr uint64_t kernel_virtual_link_address = 0xffffffff81000000;
inline constexpr uint64_t kernel_mapping_area_size = 1 * gib;
inline constexpr uint64_t kernel_alignment = large_page_size;

// The start of the mapping area: as linked, the kernel's virtual addresses are its physical ones
// plus this.
inline constexpr uint64_t kernel_virtual_offset =
    kernel_virtual_link_address - kernel_physical_link_address;

using reloc_entry = int32_t;

constexpr uint64_t reloc_offset(reloc_entry entry) {
  return static_cast<uint64_t>(int64_t{entry}) - kernel_virtual_link_address;
}

// The file is unpacked whole before its segments move into place, so both must fit.
constexpr uint64_t kernel_footprint(uint64_t file_size, uint64_t loaded_size) {
  return align_up(file_size > loaded_size ? file_size : loaded_size, kernel_alignment);
}

inline constexpr uint32_t elf_magic = 0x464c457f;  // "\x7f" "ELF"

struct elf_header {
  uint32_t magic;
  uint8_t other_identification[12];
  uint16_t e_type;
  uint16_t e_machine;
  uint32_t e_version;
  uint64_t e_entry;
  uint64_t e_phoff;
  uint64_t e_shoff;
  uint32_t e_flags;
  uint16_t e_ehsize;
  uint16_t e_phentsize;
  uint16_t e_phnum;
  uint16_t e_shentsize;
  uint16_t e_shnum;
  uint16_t e_shstrndx;
};
static_assert(sizeof(elf_header) == 64);

enum class elf_segment_type : uint32_t { load = 1 };

struct elf_program_header {
  elf_segment_type p_type;
  uint32_t p_flags;
  uint64_t p_offset;
  uint64_t p_vaddr;
  uint64_t p_paddr;
  uint64_t p_filesz;
  uint64_t p_memsz;
  uint64_t p_align;
};
static_assert(sizeof(elf_program_header) == 56);

}  // namespace boot
