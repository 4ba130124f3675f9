#include "image/fixups.h"

namespace boot::image {
namespace {

bool in_kernel_mapping_area(uint64_t address) {
  return address - (kernel_virtual_link_address - kernel_physical_link_address) <=
         kernel_mapping_area_size;
}

// Reads backwards, as the stub will.
fixup_lists read_table(const bytes& file, uint64_t end_of_elf) {
  uint64_t position = file.size();
  const auto has_entry = [&] { return position >= end_of_elf + sizeof(reloc_entry); };
  const auto next_entry = [&] {
    if (!has_entry()) throw refusal("malformed relocation table: a list lacks its zero word");
    position -= sizeof(reloc_entry);
    return read_value<reloc_entry>(file, position);
  };

  fixup_lists fixups;
  for (auto* list : {&fixups.of_32bit_words, &fixups.of_64bit_words}) {
    while (const reloc_entry entry = next_entry()) list->push_back(reloc_offset(entry));
  }
  if (has_entry() && in_kernel_mapping_area(next_entry())) {
    throw refusal("malformed relocation table: it has more than two lists");
  }
  return fixups;
}

void append_table(bytes& file, const fixup_lists& fixups) {
  for (const auto* list : {&fixups.of_64bit_words, &fixups.of_32bit_words}) {
    write_value(file, file.size(), reloc_entry{0});
    for (const uint64_t offset : *list) {
      write_value(file, file.size(), low_half(kernel_virtual_link_address + offset));
    }
  }
}

bool moves_with_kernel(const Elf64_Sym& symbol) {
  return symbol.st_shndx != SHN_UNDEF && symbol.st_shndx != SHN_ABS &&
         in_kernel_mapping_area(symbol.st_value);
}

uint64_t offset_in_kernel(const elf64_file& kernel, uint64_t address) {
  for (const Elf64_Phdr& segment : kernel.segments) {
    if (segment.p_type == PT_LOAD && address - segment.p_vaddr < segment.p_filesz) {
      return address - segment.p_vaddr + segment.p_paddr - kernel_physical_link_address;
    }
  }
  throw refusal("the fix-up at " + hex(address) + " lies outside the kernel");
}

void add_fixup(fixup_lists& fixups, const elf64_file& kernel, const Elf64_Rela& relocation) {
  switch (const auto type = ELF64_R_TYPE(relocation.r_info)) {
    case R_X86_64_32:
    case R_X86_64_32S:
      return fixups.of_32bit_words.push_back(offset_in_kernel(kernel, relocation.r_offset));
    case R_X86_64_64:
      return fixups.of_64bit_words.push_back(offset_in_kernel(kernel, relocation.r_offset));

    // Distances and sizes are the same wherever the kernel runs.
    case R_X86_64_NONE:
    case R_X86_64_PC8:
    case R_X86_64_PC16:
    case R_X86_64_PC32:
    case R_X86_64_PC64:
    case R_X86_64_PLT32:
    case R_X86_64_GOTPC32:
    case R_X86_64_GOTPC64:
    case R_X86_64_GOTOFF64:
    case R_X86_64_SIZE32:
    case R_X86_64_SIZE64: return;

    default:
      throw refusal("no fix-up can express the relocation of type " + std::to_string(type) +
                    " at " + hex(relocation.r_offset));
  }
}

fixup_lists derive_fixups(const elf64_file& kernel) {
  if (std::ranges::count(kernel.sections, SHT_RELA, &Elf64_Shdr::sh_type) == 0) {
    throw refusal("no relocation table: append one, or link the kernel with --emit-relocs");
  }

  fixup_lists fixups;
  for (const Elf64_Shdr& table : kernel.sections) {
    if (table.sh_type != SHT_RELA || !(kernel.section(table.sh_info).sh_flags & SHF_ALLOC)) {
      continue;
    }
    const auto symbols = kernel.entries<Elf64_Sym>(kernel.section(table.sh_link));
    for (const Elf64_Rela& relocation : kernel.entries<Elf64_Rela>(table)) {
      const auto index = ELF64_R_SYM(relocation.r_info);
      if (index >= symbols.size()) throw refusal("a relocation names a symbol that is not there");
      if (moves_with_kernel(symbols[index])) add_fixup(fixups, kernel, relocation);
    }
  }
  std::ranges::sort(fixups.of_32bit_words);
  std::ranges::sort(fixups.of_64bit_words);
  return fixups;
}

}  // namespace

fixup_lists provide_relocation_table(elf64_file& kernel) {
  const uint64_t end_of_elf = kernel.end_of_elf();
  if (kernel.content.size() > end_of_elf) return read_table(kernel.content, end_of_elf);

  fixup_lists fixups = derive_fixups(kernel);
  append_table(kernel.content, fixups);
  return fixups;
}

}  // namespace boot::image
