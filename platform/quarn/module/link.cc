// From a module's file to its code and data in memory, bound to the kernel's symbols.

#include "module/elf_object.h"
#include "module/exports.h"
#include "module/text.h"
#include "quarn/loader.h"

namespace quarn {
namespace {

constexpr std::string_view signature_marker = "~Module signature appended~\n";
constexpr uint8_t pkcs7_signature = 2;

// The end of a module's file. The signature lies just before it.
struct signature_trailer {
  uint8_t algorithm;
  uint8_t hash;
  uint8_t identifier_type;
  uint8_t signer_name_length;
  uint8_t key_identifier_length;
  uint8_t reserved[3];
  uint32_t big_endian_length;
  char marker[signature_marker.size()];
};
// Eight single bytes put the length at offset 8, so no padding arises, and the marker's 28 bytes
// follow at 12.
static_assert(sizeof(signature_trailer) == 12 + 28);

constexpr module_refusal bad_relocation{"malformed relocation"};

// Cuts from the end until only the object is left: of 10000 bytes, 40 are the trailer, and a
// signature of 700 leaves 9260. The caller's span changes only on success.
module_refusal take_signature_off(std::span<const uint8_t>& file) {
  signature_trailer trailer;
  if (file.size() < sizeof(trailer) || !read_at(file, file.size() - sizeof(trailer), trailer) ||
      std::string_view(trailer.marker, sizeof(trailer.marker)) != signature_marker) {
    return {"truncated file: no signature at its end"};
  }
  const size_t before_trailer = file.size() - sizeof(trailer);
  const uint32_t length = __builtin_bswap32(trailer.big_endian_length);
  if (trailer.identifier_type != pkcs7_signature || length == 0 || length > before_trailer) {
    return {"malformed signature record"};
  }
  file = file.first(before_trailer - length);
  return {};
}

module_refusal check_version_magic(const elf_object& object) {
  const elf_section* info = object.section(QUARN_MODULE_INFO_SECTION);
  std::string_view entries = info ? as_text(object.content(*info)) : "";
  while (!entries.empty()) {
    std::string_view entry = take_field(entries, '\0');
    // The first entry with this prefix decides, and what is compared below is the text after the
    // prefix.
    if (!take_prefix(entry, "vermagic=")) continue;
    if (entry != QUARN_VERSION_MAGIC) return {"wrong version magic", entry};
    return {};
  }
  return {"no version magic"};
}

bool is_loaded(const elf_section* section) {
  return section && (section->flags & elf_section::occupies_memory);
}

// Lays the loaded sections out in the order of their headers and notes each place in the section's
// address, on which resolving and patching build.
module_refusal place_sections(elf_object& object, std::span<uint8_t> area) {
  for (elf_section& section : object.sections()) {
    if (!is_loaded(&section)) continue;
    const uint64_t alignment = section.alignment ? section.alignment : 1;
    // A power of two shares no bit with its predecessor: 16 & 15 is 0, but 24 & 23 is 16. The gap
    // below relies on this.
    if (alignment & (alignment - 1)) return {"malformed section"};
    // The bytes up to the next multiple: for an area at 0x1003 and an alignment of 16 the gap is
    // 13, and the section starts at 0x1010.
    const uint64_t gap = -reinterpret_cast<uintptr_t>(area.data()) & (alignment - 1);
    if (!fits(gap, section.size, area.size())) return {"too large"};

    const std::span<uint8_t> place = area.subspan(gap, section.size);
    if (section.type == section_type::zeroed) {
      __builtin_memset(place.data(), 0, place.size());
    } else {
      __builtin_memcpy(place.data(), object.content(section).data(), place.size());
    }
    section.address = reinterpret_cast<uintptr_t>(place.data());
    area = area.subspan(gap + section.size);
  }
  return {};
}

// An undefined symbol is looked up by name among the kernel's exports. Any other is its section's
// address plus its value, so place_sections must have run.
module_refusal resolve(const elf_object& object, const elf_section& symbols, uint32_t index,
                       uint64_t& address) {
  elf_symbol symbol;
  if (!read_at(object.content(symbols), index * sizeof(symbol), symbol)) return bad_relocation;
  if (symbol.section == elf_symbol::undefined) {
    const std::string_view name = object.string(symbols.linked_section, symbol.name);
    address = reinterpret_cast<uintptr_t>(exported_symbol(name));
    if (!address) return {"unknown symbol", name};
    return {};
  }
  const elf_section* home = object.section(symbol.section);
  // Covers section numbers past the count too: section returns null for them, and null is not
  // loaded.
  if (!is_loaded(home)) return bad_relocation;
  address = home->address + symbol.value;
  return {};
}

// Stores a value that the processor will sign-extend from a `Field`.
template <typename Field>
module_refusal patch(const elf_section& target, uint64_t offset, uint64_t value) {
  if (!fits(offset, sizeof(Field), target.size)) return bad_relocation;
  const auto field = static_cast<Field>(value);
  // The value must survive the round trip. For a 32-bit field 0xffffffff80001000 passes, since
  // sign extension restores it, but 0x80000000 does not. A 64-bit field holds every value.
  if (field != static_cast<int64_t>(value)) return {"a symbol is out of reach"};
  __builtin_memcpy(reinterpret_cast<void*>(target.address + offset), &field, sizeof(field));
  return {};
}

module_refusal apply(const elf_relocation& relocation, const elf_section& target, uint64_t symbol) {
  const uint64_t value = symbol + relocation.addend;
  switch (relocation.type) {
    case relocation_type::absolute64: return patch<int64_t>(target, relocation.offset, value);
    case relocation_type::absolute32_signed:
      return patch<int32_t>(target, relocation.offset, value);
    case relocation_type::relative32:
    case relocation_type::call32:
      // The distance counts from the field itself, while the processor counts from the end of the
      // instruction; the addend makes up for that. With a target at 0x1000, offset 0x10, symbol
      // 0x2000 and addend -4 the field gets 0xfec, and 0x1014 + 0xfec is 0x2000.
      return patch<int32_t>(target, relocation.offset, value - target.address - relocation.offset);
  }
  return {"unsupported relocation"};
}

module_refusal relocate(const elf_object& object, const elf_section& table) {
  const elf_section* target = object.section(table.target_section);
  const elf_section* symbols = object.section(table.linked_section);
  if (!target || !symbols || symbols->type != section_type::symbols) return bad_relocation;
  // Such a target was given no place in memory, so there is nothing to patch.
  if (!is_loaded(target)) return {};

  elf_relocation relocation;
  for (uint64_t at = 0; read_at(object.content(table), at, relocation); at += sizeof(relocation)) {
    uint64_t symbol = 0;
    if (const auto refusal = resolve(object, *symbols, relocation.symbol, symbol)) return refusal;
    if (const auto refusal = apply(relocation, *target, symbol)) return refusal;
  }
  return {};
}

}  // namespace

module_refusal module_link(std::span<const uint8_t> file, std::span<uint8_t> area,
                           const module_record*& module) {
  elf_object object;
  if (const auto refusal = take_signature_off(file)) return refusal;
  if (const auto refusal = object.open(file)) return refusal;
  if (const auto refusal = check_version_magic(object)) return refusal;
  if (const auto refusal = place_sections(object, area)) return refusal;
  // Runs after all sections have been placed, since a relocation in one may refer to a symbol in
  // any other, earlier or later.
  for (const elf_section& section : object.sections()) {
    if (section.type != section_type::relocations) continue;
    if (const auto refusal = relocate(object, section)) return refusal;
  }

  const elf_section* record = object.section(QUARN_MODULE_RECORD_SECTION);
  if (!is_loaded(record) || record->size != sizeof(module_record) ||
      record->address % alignof(module_record) != 0) {
    return {"no module record"};
  }
  // Points into the area, so the record lasts only as long as the area is left alone. On a refusal
  // module is not set, though the area may already have been written.
  module = reinterpret_cast<const module_record*>(record->address);
  return {};
}

}  // namespace quarn
