// Strings are stored in the order of their first use, so equal documents give equal bytes.
#include "silo_writer.h"

#include <cstring>
#include <limits>

#include "checksum.h"
#include "failure.h"
#include "words.h"

namespace zerv {
namespace {

// An element's end is filled in when it is closed.
constexpr cell end_unknown = 0;

[[noreturn]] void fail_too_large() {
  throw failure(G_IO_ERROR_NO_SPACE, "The input is too large for one silo");
}

}  // namespace

// A new string goes at the end of the table with a NUL behind it, and its offset is where it
// starts. Adding "a", "bc" and "a" to an empty pool returns 0, 2 and 0.
uint32_t string_pool::add(std::string_view string) {
  if (const auto known = offsets_.find(string); known != offsets_.end()) return known->second;
  const size_t offset = bytes_.size();
  // The sum is where the closing NUL would stand, so the table with that NUL never grows beyond
  // max_table_size. The check comes before either member changes.
  if (offset + string.size() >= max_table_size) fail_too_large();
  bytes_.append(string).push_back('\0');
  offsets_.emplace(string, offset);
  return offset;
}

// The views point into bytes_ and a later add() can move those bytes, so use them before adding
// more.
std::vector<std::string_view> string_pool::strings() const {
  std::vector<std::string_view> result;
  for (size_t offset = 0; offset < bytes_.size(); offset += result.back().size() + 1) {
    result.emplace_back(&bytes_[offset]);
  }
  return result;
}

silo_writer::silo_writer() {
  add_record({first_cell(node_kind::document, 0), document_position, end_unknown});
}

void silo_writer::open_element(std::string_view name) {
  // Taken before add_record(), because the new record starts where the tree ends now.
  const position element = tree_.size();
  add_record(
      {first_cell(node_kind::element, tables_[element_names].add(name)), container_, end_unknown});
  container_ = element;
}

void silo_writer::add_attribute(std::string_view name, std::string_view value) {
  add_record({first_cell(node_kind::attribute, tables_[attribute_names].add(name)),
              tables_[texts].add(value)});
}

void silo_writer::add_text(std::string_view text, bool tokenized) {
  // The text and its word list share one table, so "Like this!" also stores " like this " unless
  // that string is already there.
  const uint32_t offset = tables_[texts].add(text);
  if (tokenized) {
    add_record(
        {first_cell(node_kind::tokenized_text, offset), tables_[texts].add(word_list(text))});
  } else {
    add_record({first_cell(node_kind::text, offset)});
  }
}

void silo_writer::add_markup(std::string_view markup) {
  add_record({first_cell(node_kind::markup, tables_[texts].add(markup))});
}

void silo_writer::close_element() {
  // The end is the position just past the last descendant. The document takes three cells, so a
  // first element opens at 3; with one attribute of two cells it ends at 8.
  tree_[container_ + end_cell] = tree_.size();
  // The parent cell serves as the stack of open elements, so each call must match an earlier
  // open_element().
  container_ = tree_[container_ + parent_cell];
}

std::string silo_writer::finish(const digest& fingerprint) {
  tree_[document_position + end_cell] = tree_.size();

  silo_header header{};
  header.magic = silo_magic;
  header.version = silo_version;
  header.tree_cells = tree_.size();
  header.fingerprint = fingerprint;

  // Room for the header is kept first, since the table sizes are filled in only while the tables
  // are appended.
  std::string file(sizeof(header), '\0');
  file.append(reinterpret_cast<const char*>(tree_.data()), tree_.size() * sizeof(cell));
  for (size_t table = 0; table < tables_.size(); ++table) {
    header.table_sizes[table] = tables_[table].bytes().size();
    file += tables_[table].bytes();
  }

  // The checksum covers the rest of the header too.
  std::memcpy(file.data(), &header, sizeof(header));
  header.checksum = checksum(std::string_view(file).substr(checksum_start));
  std::memcpy(file.data(), &header, sizeof(header));
  return file;
}

void silo_writer::add_record(std::initializer_list<cell> cells) {
  // Keeps the size of the tree, which also serves as an end, within what a position can hold.
  if (tree_.size() + cells.size() >= std::numeric_limits<position>::max()) fail_too_large();
  tree_.insert(tree_.end(), cells);
}

}  // namespace zerv
