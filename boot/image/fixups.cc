/*
 * Provides the list of words that must change when the kernel moves. provide_relocation_table
 * reads the table after the ELF file, derives one from the ELF relocations, or does both and
 * demands that they agree. Deriving takes each relocation of a loaded section through add_fixup,
 * which records a location, finds that nothing changes, or refuses what the table cannot express.
 * The lists hold offsets from the kernel's first byte, while the table in the file holds the low
 * halves of link addresses.
 */
#include "image/fixups.h"

#include <cstring>

namespace boot::image {
namespace {

// An address below the offset wraps around to a huge number, so one comparison checks both ends.
// The end of the area counts as inside.
bool in_kernel_mapping_area(uint64_t address) {
  return address - kernel_virtual_offset <= kernel_mapping_area_size;
}

struct appended_table {
  fixup_lists fixups;
  // The file offset of the zero word that comes first in the table.
  uint64_t start;
};

// Reads backwards, as the stub will.
appended_table read_table(const bytes& file, uint64_t end_of_elf) {
  uint64_t position = file.size();
  const auto has_entry = [&] { return position >= end_of_elf + sizeof(reloc_entry); };
  const auto next_entry = [&] {
    if (!has_entry()) throw refusal("malformed relocation table: a list lacks its zero word");
    position -= sizeof(reloc_entry);
    return read_value<reloc_entry>(file, position);
  };

  appended_table table{};
  // From the end of the file backwards come the 32-bit entries, a zero word, the 64-bit entries
  // and another zero word. This order must match append_table.
  for (auto* list : {&table.fixups.of_32bit_words, &table.fixups.of_64bit_words}) {
    while (const reloc_entry entry = next_entry()) list->push_back(reloc_offset(entry));
  }
  // Kept now, because the check below moves the position once more.
  table.start = position;
  // Other bytes may stand between the ELF file and the table. Only a word that reads as a kernel
  // address is taken for an entry of a further list.
  if (has_entry() && in_kernel_mapping_area(next_entry())) {
    throw refusal("malformed relocation table: it has more than two lists");
  }
  return table;
}

// Names the first location that one of the lists has and the other lacks.
void compare_lists(std::vector<uint64_t> appended, const std::vector<uint64_t>& called_for,
                   const std::string& width) {
  // Only the appended list needs sorting, as derive_fixups sorts its own. With {8, 24} appended
  // and {8, 16, 24} called for, the lists part at 24 and 16, and the smaller one, 16, is what the
  // table lacks. The other way round, 16 is what it has too many.
  std::ranges::sort(appended);
  const auto [in_table, in_relocations] = std::ranges::mismatch(appended, called_for);
  const std::string what = "the relocation table after the ELF file ";
  if (in_relocations != called_for.end() &&
      (in_table == appended.end() || *in_relocations < *in_table)) {
    throw refusal(what + "lacks the " + width + " fix-up at " + link_address(*in_relocations) +
                  " that its relocations call for");
  }
  if (in_table != appended.end()) {
    throw refusal(what + "has a " + width + " fix-up at " + link_address(*in_table) +
                  " that its relocations do not call for");
  }
}

// A kernel linked with its relocations can bring the table too, when it is the same.
void check_agreement(const appended_table& table, const fixup_lists& derived, uint64_t end_of_elf) {
  compare_lists(table.fixups.of_32bit_words, derived.of_32bit_words, "32-bit");
  compare_lists(table.fixups.of_64bit_words, derived.of_64bit_words, "64-bit");
  // Here the ELF relocations are known, so the table has to start right where the ELF file ends.
  if (table.start != end_of_elf) {
    throw refusal(std::to_string(table.start - end_of_elf) +
                  " bytes after the ELF file precede its relocation table");
  }
}

// Each list is written after its zero word, the 64-bit one first, because readers start at the end
// of the file. An empty list still gets its zero word, which is why table_size adds two entries.
void append_table(bytes& file, const fixup_lists& fixups) {
  for (const auto* list : {&fixups.of_64bit_words, &fixups.of_32bit_words}) {
    write_value(file, file.size(), reloc_entry{0});
    for (const uint64_t offset : *list) {
      write_value(file, file.size(), low_half(kernel_virtual_link_address + offset));
    }
  }
}

// Undefined and absolute symbols have no section to move with, and a symbol outside the mapping
// area keeps its fixed address.
bool moves_with_kernel(const Elf64_Sym& symbol) {
  return symbol.st_shndx != SHN_UNDEF && symbol.st_shndx != SHN_ABS &&
         in_kernel_mapping_area(symbol.st_value);
}

// Whether such a symbol names a place in the kernel, which moves, or a number that merely falls
// there, the file does not say.
bool absolute_inside_kernel(const Elf64_Sym& symbol, uint64_t loaded_size) {
  return symbol.st_shndx == SHN_ABS && symbol.st_value - kernel_virtual_link_address <= loaded_size;
}

uint64_t offset_in_kernel(const elf64_file& kernel, uint64_t address) {
  for (const Elf64_Phdr& segment : kernel.segments) {
    // An address below the segment wraps around and fails the same test. The size in the file is
    // the limit, so a location in the zero-filled rest is refused.
    if (segment.p_type == PT_LOAD && address - segment.p_vaddr < segment.p_filesz) {
      // The physical address gives the place, so this also holds for segments linked at a low
      // virtual address. A word 0x40 bytes into a segment with the physical address 0x1200000 gets
      // the offset 0x200040, as the kernel starts at 0x1000000.
      return address - segment.p_vaddr + segment.p_paddr - kernel_physical_link_address;
    }
  }
  throw refusal("the fix-up at " + hex(address) + " lies outside the kernel");
}

// What a relocated word holds, and so whether it changes when the kernel moves. The global offset
// table moves with the kernel, and so does every location but those linked at a fixed address, as
// code is that the kernel copies there.
enum class relocation_kind {
  absolute,         // The symbol's address: changes when the symbol moves.
  relative,         // A distance from the location or the table: changes unless both move.
  always_the_same,  // A size.
  unknown,
};

relocation_kind kind_of(uint32_t type) {
  switch (type) {
    case R_X86_64_8:
    case R_X86_64_16:
    case R_X86_64_32:
    case R_X86_64_32S:
    case R_X86_64_64: return relocation_kind::absolute;

    case R_X86_64_PC8:
    case R_X86_64_PC16:
    case R_X86_64_PC32:
    case R_X86_64_PC64:
    case R_X86_64_PLT32:
    case R_X86_64_GOTPC32:  // Its symbol is the table.
    case R_X86_64_GOTPC64:
    case R_X86_64_GOTOFF64: return relocation_kind::relative;

    case R_X86_64_NONE:
    case R_X86_64_SIZE32:
    case R_X86_64_SIZE64: return relocation_kind::always_the_same;

    default: return relocation_kind::unknown;
  }
}

std::string name_in(const std::vector<char>& names, uint32_t offset) {
  // The names serve messages only, so a bad offset must not hide the refusal that is being
  // reported.
  if (offset >= names.size()) return "?";
  return std::string(&names[offset], strnlen(&names[offset], names.size() - offset));
}

struct symbol_table {
  std::vector<Elf64_Sym> symbols;
  std::vector<char> names;
  const elf64_file& kernel;

  // A local symbol is often its section's, which has no name of its own.
  std::string name_of(const Elf64_Sym& symbol) const {
    if (ELF64_ST_TYPE(symbol.st_info) != STT_SECTION || symbol.st_shndx >= kernel.sections.size()) {
      return name_in(names, symbol.st_name);
    }
    const auto section_names = kernel.entries<char>(kernel.section(kernel.header.e_shstrndx));
    return name_in(section_names, kernel.section(symbol.st_shndx).sh_name);
  }
};

void add_fixup(fixup_lists& fixups, const elf64_file& kernel, uint64_t loaded_size,
               const symbol_table& table, const Elf64_Rela& relocation) {
  const auto type = ELF64_R_TYPE(relocation.r_info);
  const auto index = ELF64_R_SYM(relocation.r_info);
  if (index >= table.symbols.size()) throw refusal("a relocation names a symbol that is not there");
  const Elf64_Sym& symbol = table.symbols[index];
  const bool symbol_moves = moves_with_kernel(symbol);
  const std::string place = " at " + hex(relocation.r_offset);
  const relocation_kind kind = kind_of(type);

  const bool uses_address = kind == relocation_kind::absolute || kind == relocation_kind::relative;
  // Checked before the switch, for references that use the address. A relocation that holds only a
  // size does not care whether the symbol moves.
  if (uses_address && absolute_inside_kernel(symbol, loaded_size)) {
    throw refusal("no fix-up can keep the reference" + place + " to '" + table.name_of(symbol) +
                  "', an absolute symbol inside the kernel that may or may not move with it: "
                  "define it relative to a section");
  }

  switch (kind) {
    case relocation_kind::absolute:
      if (!symbol_moves) return;
      if (type == R_X86_64_64) {
        return fixups.of_64bit_words.push_back(offset_in_kernel(kernel, relocation.r_offset));
      }
      if (type == R_X86_64_32 || type == R_X86_64_32S) {
        return fixups.of_32bit_words.push_back(offset_in_kernel(kernel, relocation.r_offset));
      }
      // Words of 8 or 16 bits get here. The table has no list for them, so they end in the refusal
      // below.
      break;
    case relocation_kind::relative: {
      // GOTOFF64 measures from the global offset table, so the place of the word does not matter.
      // The others measure from the place itself, which may be linked at a fixed address.
      const bool base_moves =
          type == R_X86_64_GOTOFF64 || in_kernel_mapping_area(relocation.r_offset);
      // When both ends move, the distance stays the same, and when neither does, nothing changes.
      // Either way no fix-up is needed.
      if (symbol_moves == base_moves) return;
      throw refusal("no fix-up can keep the relative reference" + place + " to '" +
                    table.name_of(symbol) +
                    (symbol_moves ? "', from a place that does not move with the kernel"
                                  : "', which does not move with the kernel"));
    }
    case relocation_kind::always_the_same: return;
    case relocation_kind::unknown: break;
  }
  throw refusal("no fix-up can express the relocation of type " + std::to_string(type) + place +
                " to '" + table.name_of(symbol) + "'");
}

bool relocates_loaded_section(const elf64_file& kernel, const Elf64_Shdr& section) {
  // A relocation section's sh_info is the index of the section that it applies to. This leaves out
  // those for debug information, which is not loaded.
  return section.sh_type == SHT_RELA && (kernel.section(section.sh_info).sh_flags & SHF_ALLOC);
}

fixup_lists derive_fixups(const elf64_file& kernel, uint64_t loaded_size) {
  // Without this test, a kernel linked without its relocations would get empty lists, as if
  // nothing in it had to change.
  if (std::ranges::count(kernel.sections, SHT_RELA, &Elf64_Shdr::sh_type) == 0) {
    throw refusal("no relocation table: append one, or link the kernel with --emit-relocs");
  }

  fixup_lists fixups;
  for (const Elf64_Shdr& relocations : kernel.sections) {
    if (!relocates_loaded_section(kernel, relocations)) continue;
    const Elf64_Shdr& symbols = kernel.section(relocations.sh_link);
    const symbol_table table{kernel.entries<Elf64_Sym>(symbols),
                             kernel.entries<char>(kernel.section(symbols.sh_link)), kernel};
    for (const Elf64_Rela& relocation : kernel.entries<Elf64_Rela>(relocations)) {
      add_fixup(fixups, kernel, loaded_size, table, relocation);
    }
  }
  // compare_lists relies on this order.
  std::ranges::sort(fixups.of_32bit_words);
  std::ranges::sort(fixups.of_64bit_words);
  return fixups;
}

}  // namespace

std::string link_address(uint64_t offset) { return hex(kernel_virtual_link_address + offset); }

fixup_lists provide_relocation_table(elf64_file& kernel, uint64_t loaded_size) {
  const uint64_t end_of_elf = kernel.end_of_elf();
  // Whatever follows the last byte that the headers describe is taken for a table.
  const bool table_appended = kernel.content.size() > end_of_elf;
  const bool relocations_kept = std::ranges::any_of(
      kernel.sections,
      [&](const Elf64_Shdr& section) { return relocates_loaded_section(kernel, section); });
  // There is nothing to compare the table with, so its entries are returned as read, unsorted.
  if (table_appended && !relocations_kept) return read_table(kernel.content, end_of_elf).fixups;

  fixup_lists fixups = derive_fixups(kernel, loaded_size);
  if (table_appended) {
    check_agreement(read_table(kernel.content, end_of_elf), fixups, end_of_elf);
  } else {
    append_table(kernel.content, fixups);
  }
  return fixups;
}

}  // namespace boot::image
