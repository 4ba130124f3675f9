/*
 * Checks a relocatable ELF object once and then hands out its sections, their bytes and their
 * names. A successful open must come first: it copies the section headers into a fixed array and
 * holds each section that has bytes in the file to the file's bounds, so content can cut its span
 * without a check. Names are found through content as well, by string table and offset. The file's
 * bytes are not copied and must outlive the object.
 */
#include "module/elf_object.h"

#include "module/text.h"

namespace quarn {
namespace {

// The magic, then: 64-bit, little-endian, version 1.
constexpr std::string_view elf64_identity = "\177ELF\2\1\1";
constexpr uint16_t relocatable = 1;
constexpr uint16_t x86_64 = 62;

struct elf_header {
  char identity[16];
  uint16_t type;
  uint16_t machine;
  uint32_t version;
  uint64_t entry;
  uint64_t segments_offset;
  uint64_t sections_offset;
  uint32_t flags;
  uint16_t header_size;
  uint16_t segment_size;
  uint16_t segment_count;
  uint16_t section_size;
  uint16_t section_count;
  uint16_t section_names;
};
static_assert(sizeof(elf_header) == 64);

constexpr module_refusal truncated{"truncated file: its object is incomplete"};

}  // namespace

module_refusal elf_object::open(std::span<const uint8_t> file) {
  elf_header header;
  if (!read_at(file, 0, header)) return truncated;
  if (std::string_view(header.identity, elf64_identity.size()) != elf64_identity ||
      header.type != relocatable || header.machine != x86_64 ||
      header.section_size != sizeof(elf_section)) {
    return {"not a relocatable x86-64 object"};
  }
  // The array has room for 32 headers, so a count of 32 still passes.
  if (header.section_count > section_limit) return {"too many sections"};

  file_ = file;
  // sections() spans section_count_ entries, so the count must be set before the loop that fills
  // them.
  section_count_ = header.section_count;
  section_names_ = header.section_names;
  uint64_t offset = header.sections_offset;
  for (elf_section& section : sections()) {
    if (!read_at(file, offset, section)) return truncated;
    // A zeroed section takes no room in the file, so its size may exceed the file's.
    if (section.type != section_type::zeroed && !fits(section.offset, section.size, file.size())) {
      return truncated;
    }
    offset += sizeof(elf_section);
  }
  return {};
}

const elf_section* elf_object::section(size_t index) const {
  return index < section_count_ ? &sections_[index] : nullptr;
}

const elf_section* elf_object::section(std::string_view name) const {
  for (size_t index = 0; index < section_count_; ++index) {
    if (string(section_names_, sections_[index].name) == name) return &sections_[index];
  }
  return nullptr;
}

std::span<const uint8_t> elf_object::content(const elf_section& section) const {
  if (section.type == section_type::zeroed) return {};
  return file_.subspan(section.offset, section.size);
}

std::string_view elf_object::string(size_t table_index, uint32_t offset) const {
  const elf_section* table = section(table_index);
  // An offset equal to the size is refused too, as no string can start there.
  if (!table || offset >= content(*table).size()) return {};
  std::string_view strings = as_text(content(*table).subspan(offset));
  return take_field(strings, '\0');
}

}  // namespace quarn
