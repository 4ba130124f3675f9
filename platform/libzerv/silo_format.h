// The layout of a silo file: a header, the tree, and three tables of strings.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zerv {

static_assert(std::endian::native == std::endian::little, "silos are used in place");

// The high byte and the line ending show up a transfer that took the file for text.
constexpr std::array<char, 8> silo_magic = {'\x89', 'Z', 'E', 'R', 'V', '\r', '\n', '\0'};
constexpr uint32_t silo_version = 1;

// A SHA-256 value.
using digest = std::array<uint8_t, 32>;

// Each holds distinct strings that end in NUL, which XML cannot contain.
enum string_table : uint8_t { element_names, attribute_names, texts, string_table_count };

struct silo_header {
  std::array<char, 8> magic;
  uint64_t checksum;  // Of everything behind it.
  uint32_t version;
  uint32_t reserved;
  uint32_t tree_cells;
  std::array<uint32_t, string_table_count> table_sizes;
  digest fingerprint;  // Of what the silo was compiled from.
};
static_assert(sizeof(silo_header) == 72);
static_assert(offsetof(silo_header, fingerprint) == 40);

constexpr size_t checksum_start = offsetof(silo_header, version);

// The tree is an array of cells that holds one record for each node, in document order. A node is
// known by its position, the index of its record's first cell.
using cell = uint32_t;
using position = uint32_t;

constexpr position document_position = 0;

// A record's first cell has the kind in its low bits and the offset of a string above them.
enum class node_kind : uint8_t {
  document,        // No string; parent (itself); end.
  element,         // Name; parent; end, the position behind its last descendant.
  attribute,       // Name; value. Attributes come before an element's children.
  text,            // Text.
  tokenized_text,  // Text; its word list.
  markup,          // A comment or processing instruction with its delimiters.
};
constexpr unsigned kind_bits = 3;
constexpr uint32_t max_table_size = uint32_t{1} << (32 - kind_bits);

// Places in a record.
constexpr position parent_cell = 1;
constexpr position end_cell = 2;
constexpr position value_cell = 1;
constexpr position words_cell = 1;

constexpr cell first_cell(node_kind kind, uint32_t string) {
  return string << kind_bits | static_cast<cell>(kind);
}
constexpr node_kind kind_of(cell first) {
  return static_cast<node_kind>(first & ((1U << kind_bits) - 1));
}
constexpr uint32_t string_of(cell first) { return first >> kind_bits; }

constexpr bool is_container(node_kind kind) {
  return kind == node_kind::document || kind == node_kind::element;
}
constexpr bool is_text(node_kind kind) {
  return kind == node_kind::text || kind == node_kind::tokenized_text;
}
constexpr uint32_t record_cells(node_kind kind) {
  if (is_container(kind)) return 3;
  return kind == node_kind::attribute || kind == node_kind::tokenized_text ? 2 : 1;
}

}  // namespace zerv
