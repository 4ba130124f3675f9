// Lays out a silo file in memory from nodes that arrive in document order.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "silo_format.h"

namespace zerv {

// One of the silo's string tables while it grows.
class string_pool {
 public:
  // The string's offset, whether it is new or not.
  uint32_t add(std::string_view string);

  const std::string& bytes() const { return bytes_; }
  // In the order of the table.
  std::vector<std::string_view> strings() const;

 private:
  struct hash : std::hash<std::string_view> {
    using is_transparent = void;
  };

  std::string bytes_;
  std::unordered_map<std::string, uint32_t, hash, std::equal_to<>> offsets_;
};

class silo_writer {
 public:
  silo_writer();

  void open_element(std::string_view name);
  void add_attribute(std::string_view name, std::string_view value);
  void add_text(std::string_view text, bool tokenized);
  void add_markup(std::string_view markup);
  void close_element();

  std::vector<std::string_view> strings(string_table table) const {
    return tables_[table].strings();
  }

  // The bytes of the file.
  std::string finish(const digest& fingerprint);

 private:
  void add_record(std::initializer_list<cell> cells);

  std::vector<cell> tree_;
  std::array<string_pool, string_table_count> tables_;
  position container_ = document_position;
};

}  // namespace zerv
