// An ELF file of either width, read with every bound checked.
#pragma once

#include <elf.h>

#include <algorithm>

#include "image/files.h"

namespace boot::image {

// Reads an ELF file's headers and tables into typed copies while it keeps the raw bytes for later
// reads. The constructor takes the header first and finds the segments and sections through it,
// and the methods look up tables, symbols and contents in those copies. File ranges are read
// through slice, so one that reaches past the end throws a refusal. The copies do not follow later
// changes to content.
template <typename Header, typename Segment, typename Section, typename Symbol>
struct elf_file {
  explicit elf_file(bytes file)
      : content(std::move(file)),
        header(read_value<Header>(content, 0)),
        segments(read_array<Segment>(content, header.e_phoff, header.e_phnum)),
        sections(read_array<Section>(content, header.e_shoff, header.e_shnum)) {}

  template <typename Entry>
  std::vector<Entry> entries(const Section& table) const {
    // A remainder smaller than one entry is dropped.
    return read_array<Entry>(content, table.sh_offset, table.sh_size / sizeof(Entry));
  }

  const Section& section(uint32_t index) const {
    if (index >= sections.size()) throw refusal("there is no section " + std::to_string(index));
    return sections[index];
  }

  // Where everything that the headers describe ends.
  uint64_t end_of_elf() const {
    uint64_t end = sizeof(header);
    const auto include = [&](uint64_t offset, uint64_t size) {
      // An empty range does not count, whatever its offset, and one beyond the file is refused by
      // slice.
      if (!slice(content, offset, size).empty()) end = std::max(end, offset + size);
    };
    include(header.e_phoff, segments.size() * sizeof(Segment));
    include(header.e_shoff, sections.size() * sizeof(Section));
    for (const Segment& segment : segments) include(segment.p_offset, segment.p_filesz);
    for (const Section& section : sections) {
      // Such a section has a size in memory but takes no room in the file.
      if (section.sh_type != SHT_NOBITS) include(section.sh_offset, section.sh_size);
    }
    return end;
  }

  uint64_t symbol(std::string_view name) const {
    for (const Section& table : sections) {
      if (table.sh_type != SHT_SYMTAB) continue;
      // A symbol table's sh_link is the index of the section with its names.
      const auto names = entries<char>(section(table.sh_link));
      for (const Symbol& symbol : entries<Symbol>(table)) {
        if (name == &names.at(symbol.st_name)) return symbol.st_value;
      }
    }
    throw refusal("there is no symbol " + std::string(name));
  }

  // The initialised memory of a program that is linked at 0.
  bytes memory_image() const {
    bytes image;
    for (const Section& section : sections) {
      if (!(section.sh_flags & SHF_ALLOC) || section.sh_type == SHT_NOBITS) continue;
      // The maximum keeps an earlier section with a higher address from being cut off. Gaps are
      // filled with zeros: a section of 0x200 bytes at 0x1000 makes the image at least 0x1200
      // bytes long.
      image.resize(std::max<uint64_t>(image.size(), section.sh_addr + section.sh_size));
      std::ranges::copy(slice(content, section.sh_offset, section.sh_size),
                        image.begin() + section.sh_addr);
    }
    return image;
  }

  // The order matters: members are initialised as declared here, and each of the others is read
  // from content, the tables with the header's offsets.
  bytes content;
  Header header;
  std::vector<Segment> segments;
  std::vector<Section> sections;
};

using elf32_file = elf_file<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym>;
using elf64_file = elf_file<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym>;

}  // namespace boot::image
