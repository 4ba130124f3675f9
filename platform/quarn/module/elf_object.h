// Reading a relocatable ELF64 object for x86-64, which may be damaged and need not be aligned.
#pragma once

#include <array>

#include "quarn/loader.h"

namespace quarn {

enum class section_type : uint32_t { symbols = 2, relocations = 4, zeroed = 8 };

struct elf_section {
  static constexpr uint64_t occupies_memory = 0x2;

  uint32_t name;
  section_type type;
  uint64_t flags;
  uint64_t address;
  uint64_t offset;
  uint64_t size;
  uint32_t linked_section;  // Of relocations: their symbols. Of symbols: their names.
  uint32_t target_section;  // Of relocations.
  uint64_t alignment;
  uint64_t entry_size;
};
static_assert(sizeof(elf_section) == 64);

struct elf_symbol {
  static constexpr uint16_t undefined = 0;

  uint32_t name;
  uint8_t kind;
  uint8_t visibility;
  uint16_t section;
  uint64_t value;
  uint64_t size;
};
static_assert(sizeof(elf_symbol) == 24);

enum class relocation_type : uint32_t {
  absolute64 = 1,
  relative32 = 2,
  call32 = 4,
  absolute32_signed = 11,
};

struct elf_relocation {
  uint64_t offset;
  relocation_type type;
  uint32_t symbol;
  int64_t addend;
};
static_assert(sizeof(elf_relocation) == 24);

constexpr bool fits(uint64_t offset, uint64_t size, uint64_t room) {
  return offset <= room && size <= room - offset;
}

// False when the value does not lie wholly within `bytes`.
template <typename T>
bool read_at(std::span<const uint8_t> bytes, uint64_t offset, T& value) {
  if (!fits(offset, sizeof(T), bytes.size())) return false;
  __builtin_memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

inline std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class elf_object {
 public:
  static constexpr size_t section_limit = 32;

  // Once this has succeeded, every section's content is known to lie within the file.
  module_refusal open(std::span<const uint8_t> file);

  // The loader keeps in each section's `address` where it has put it.
  std::span<elf_section> sections() { return {sections_.data(), section_count_}; }

  // Null when there is no such section.
  const elf_section* section(size_t index) const;
  const elf_section* section(std::string_view name) const;

  std::span<const uint8_t> content(const elf_section& section) const;

  // Empty when the string table or the offset is not valid.
  std::string_view string(size_t table_index, uint32_t offset) const;

 private:
  std::span<const uint8_t> file_;
  std::array<elf_section, section_limit> sections_;
  size_t section_count_ = 0;
  size_t section_names_ = 0;
};

}  // namespace quarn
