// A mapped silo file. Its whole structure is checked once, so that no access needs a check.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "silo_format.h"

namespace zerv {

class silo_image {
 public:
  // Throws when the file is no sound silo. With `force`, version and checksum may be wrong.
  silo_image(const std::string& path, bool force);

  const silo_header& header() const { return header_; }
  const file_stamp& stamp() const { return file_.stamp(); }

  std::vector<std::string_view> strings(string_table table) const;
  std::optional<uint32_t> find(string_table table, std::string_view string) const;

  node_kind kind(position node) const { return kind_of(tree_[node]); }
  // The record that follows in document order: inside the node, if it has anything inside.
  position next(position node) const { return node + record_cells(kind(node)); }
  // The position behind the node and all its descendants.
  position end(position node) const {
    return is_container(kind(node)) ? tree_[node + end_cell] : next(node);
  }
  position parent(position container) const { return tree_[container + parent_cell]; }

  // Of an element or attribute. Equal names have equal offsets.
  uint32_t name_offset(position node) const { return string_of(tree_[node]); }
  const char* name(position node) const {
    return string(kind(node) == node_kind::element ? element_names : attribute_names,
                  name_offset(node));
  }
  // Of any node that is no container.
  const char* value(position node) const {
    return string(texts, kind(node) == node_kind::attribute ? tree_[node + value_cell]
                                                            : string_of(tree_[node]));
  }
  // Of tokenized text.
  const char* words(position node) const { return string(texts, tree_[node + words_cell]); }

 private:
  const char* string(string_table table, uint32_t offset) const { return &tables_[table][offset]; }

  void read_header(bool force);
  void find_sections();
  void check_tree() const;
  bool strings_exist(position node) const;
  [[noreturn]] void reject(const std::string& reason) const;

  std::string path_;
  mapped_file file_;
  silo_header header_{};
  std::span<const cell> tree_;
  std::array<std::string_view, string_table_count> tables_;
};

}  // namespace zerv
