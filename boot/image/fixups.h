// The kernel's relocation table: read from the end of its file, or made from its ELF relocations.
#pragma once

#include "core/kernel_format.h"
#include "image/elf_file.h"

namespace boot::image {

// Locations, as offsets from the kernel's first byte.
struct fixup_lists {
  std::vector<uint64_t> of_32bit_words, of_64bit_words;

  uint64_t table_size() const {
    return (of_32bit_words.size() + of_64bit_words.size() + 2) * sizeof(reloc_entry);
  }
};

// Where the location at that offset was linked, as messages name it.
std::string link_address(uint64_t offset);

// Returns the fix-ups of a kernel that takes loaded_size bytes from its first one. Afterwards its
// content ends in their table, if it did not before. Where the file keeps the relocations of its
// loaded sections, they decide.
fixup_lists provide_relocation_table(elf64_file& kernel, uint64_t loaded_size);

}  // namespace boot::image
