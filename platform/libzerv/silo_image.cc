// The checks that stand between a file of unknown origin and the unchecked accessors.
#include "silo_image.h"

#include <cstring>

#include "checksum.h"
#include "failure.h"

namespace zerv {

// Maps a silo file and checks its structure, because the accessors read tree and tables without
// bounds checks. The order matters: read_header() supplies the sizes by which find_sections() cuts
// the file into tree and tables, and check_tree() then walks the tree and looks up its strings.
// `force` skips the comparison of version and checksum, but none of the structural checks. Each
// failed check throws through reject(), so a constructed image has passed them all.
silo_image::silo_image(const std::string& path, bool force) : path_(path), file_(path) {
  read_header(force);
  find_sections();
  if (!force && header_.checksum != checksum(file_.bytes().substr(checksum_start))) {
    reject("damaged silo: wrong checksum");
  }
  check_tree();
}

// Each string starts behind the NUL of the one before: a table of "a" and "bc" has 5 bytes, with
// strings at 0 and 2. The views point into the mapped file and must not outlive the image.
std::vector<std::string_view> silo_image::strings(string_table table) const {
  std::vector<std::string_view> result;
  for (size_t offset = 0; offset < tables_[table].size(); offset += result.back().size() + 1) {
    result.emplace_back(string(table, offset));
  }
  return result;
}

// Compares whole strings in a linear search. The result is the offset that records store, so
// callers can compare it with name_offset().
std::optional<uint32_t> silo_image::find(string_table table, std::string_view string) const {
  for (const std::string_view candidate : strings(table)) {
    if (candidate == string) return candidate.data() - tables_[table].data();
  }
  return std::nullopt;
}

void silo_image::read_header(bool force) {
  const std::string_view bytes = file_.bytes();
  if (!bytes.starts_with({silo_magic.data(), silo_magic.size()})) reject("not a Zerv silo");
  if (bytes.size() < sizeof(header_)) reject("truncated silo: incomplete header");
  std::memcpy(&header_, bytes.data(), sizeof(header_));
  if (!force && header_.version != silo_version) {
    reject("unsupported silo version " + std::to_string(header_.version) + ", expected " +
           std::to_string(silo_version));
  }
}

void silo_image::find_sections() {
  const std::string_view bytes = file_.bytes();
  // Computed in 64 bits, because 2^30 cells of 4 bytes would already wrap to 0 in 32. `offset`
  // stays at the first table while `size` runs on to the expected file size.
  uint64_t offset = sizeof(header_) + uint64_t{header_.tree_cells} * sizeof(cell);
  uint64_t size = offset;
  for (const uint32_t table_size : header_.table_sizes) size += table_size;
  if (bytes.size() != size) {
    reject(std::string(bytes.size() < size ? "truncated" : "damaged") +
           " silo: " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(size));
  }

  tree_ = {reinterpret_cast<const cell*>(bytes.data() + sizeof(header_)), header_.tree_cells};
  for (size_t table = 0; table < tables_.size(); offset += tables_[table++].size()) {
    tables_[table] = bytes.substr(offset, header_.table_sizes[table]);
    // With a NUL in the last byte, a string read from any offset within the table ends inside it.
    if (!tables_[table].empty() && tables_[table].back() != '\0') {
      reject("damaged silo: unterminated string");
    }
  }
}

// Afterwards every walk by next(), end() and parent() meets only records, and comes to an end.
void silo_image::check_tree() const {
  // The size is tested first, since the other conditions read the record's three cells.
  if (tree_.size() < record_cells(node_kind::document) ||
      kind(document_position) != node_kind::document ||
      parent(document_position) != document_position || end(document_position) != tree_.size()) {
    reject("damaged silo: invalid document record");
  }

  position container = document_position;
  position container_end = tree_.size();
  position attribute_place = document_position;  // The one place where an attribute may stand.
  for (position node = next(document_position); node < tree_.size(); node = next(node)) {
    // Several elements can end at one place: if those at 3 and 6 both end at 10, the node at 10
    // closes 6, then 3. The climb stops at the document, whose end no node reaches.
    while (node == container_end) {
      container = parent(container);
      container_end = tree_[container + end_cell];
      attribute_place = document_position;
    }

    // The record must fit into its container before strings_exist() may read its second cell.
    bool sound = record_cells(kind(node)) <= container_end - node && strings_exist(node);
    if (sound && kind(node) == node_kind::element) {
      // An element without contents ends right at next(node). An earlier end would never be met by
      // the walk, and a later one than the container's would break the nesting.
      sound = parent(node) == container && end(node) >= next(node) && end(node) <= container_end;
      container = node;
      container_end = end(node);
      attribute_place = next(node);
    } else if (kind(node) == node_kind::attribute) {
      // The place moves on only past attributes, so after any child a further attribute no longer
      // matches it.
      sound = sound && node == attribute_place;
      attribute_place = next(node);
    } else {
      sound = sound && container != document_position;
    }
    if (!sound) reject("damaged silo: invalid record at position " + std::to_string(node));
  }
}

inline bool silo_image::strings_exist(position node) const {
  const auto exists = [&](string_table table, uint32_t offset) {
    return offset < tables_[table].size();
  };
  const uint32_t first = string_of(tree_[node]);
  switch (kind(node)) {
    case node_kind::element: return exists(element_names, first);
    case node_kind::attribute:
      return exists(attribute_names, first) && exists(texts, tree_[node + value_cell]);
    case node_kind::tokenized_text:
      return exists(texts, first) && exists(texts, tree_[node + words_cell]);
    case node_kind::text:
    case node_kind::markup: return exists(texts, first);
    // Rejects a second document record, and the values of the kind bits that name no kind.
    default: return false;
  }
}

void silo_image::reject(const std::string& reason) const {
  throw failure(G_IO_ERROR_INVALID_DATA, path_ + ": " + reason);
}

}  // namespace zerv
