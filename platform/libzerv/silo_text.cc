// Both texts come from flat passes over the records, so depth costs no stack. Each is printed
// twice: once to learn its length, and once into a buffer of just that size. A text can be much
// larger than its silo, and a growing buffer would need up to twice its size, and then a copy.
#include "silo_text.h"

#include <zerv.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace zerv {
namespace {

// Where a text goes: nowhere, to measure it, or into a buffer of the measured size.
class text_out {
 public:
  text_out() = default;
  explicit text_out(size_t size) : buffer_(static_cast<char*>(g_malloc(size + 1))), room_(size) {}
  text_out(const text_out&) = delete;
  text_out& operator=(const text_out&) = delete;
  ~text_out() { g_free(buffer_); }

  text_out& append(std::string_view text) {
    const size_t count = std::min(text.size(), room_left());
    if (buffer_ && count) std::memcpy(buffer_ + size_, text.data(), count);
    size_ += text.size();
    return *this;
  }
  text_out& append(size_t count, char character) {
    const size_t written = std::min(count, room_left());
    if (buffer_ && written) std::memset(buffer_ + size_, character, written);
    size_ += count;
    return *this;
  }
  text_out& operator+=(std::string_view text) { return append(text); }
  text_out& operator+=(char character) { return append(1, character); }

  size_t size() const { return size_; }

  // The caller frees the text with g_free().
  char* release() {
    buffer_[std::min(size_, room_)] = '\0';
    return std::exchange(buffer_, nullptr);
  }

 private:
  // Both passes print the same, so this is never short. If it were, the text would be cut.
  size_t room_left() const { return size_ < room_ ? room_ - size_ : 0; }

  char* buffer_ = nullptr;
  size_t room_ = 0;
  size_t size_ = 0;
};

constexpr std::string_view replacement_character = "\357\277\275";

// Replaces each byte that is no part of valid UTF-8 by U+FFFD, as g_utf8_make_valid() does, but
// in place: the strings of a silo loaded by force can be any bytes.
char* make_valid(char* text, size_t size) {
  size_t invalid = 0;
  for (const char* rest = text; !g_utf8_validate_len(rest, text + size - rest, &rest); ++rest) {
    ++invalid;
  }
  if (invalid == 0) return text;

  // The text moves to the end of the grown buffer and is written again from its start. Each
  // replacement grows it by as much as the move left free for it, so writing never overtakes
  // reading.
  const size_t grown = size + invalid * (replacement_character.size() - 1);
  text = static_cast<char*>(g_realloc(text, grown + 1));
  std::memmove(text + grown - size, text, size);
  const char* rest = text + grown - size;
  char* out = text;
  for (;;) {
    const char* stop;
    const bool valid = g_utf8_validate_len(rest, text + grown - rest, &stop);
    std::memmove(out, rest, stop - rest);
    out += stop - rest;
    if (valid) break;
    std::memcpy(out, replacement_character.data(), replacement_character.size());
    out += replacement_character.size();
    rest = stop + 1;
  }
  *out = '\0';
  return text;
}

template <typename Print>
char* print_valid_text(Print print) {
  text_out measure;
  print(measure);
  text_out out(measure.size());
  print(out);
  return make_valid(out.release(), measure.size());
}

// Calls `enter` for each record in [first, end) and `leave` for each element when it is complete.
template <typename Enter, typename Leave>
void walk(const silo_image& image, position first, position end, Enter enter, Leave leave) {
  std::vector<position> open;
  for (position node = first; node < end;) {
    enter(node, open.size());
    if (image.kind(node) == node_kind::element) open.push_back(node);
    node = image.next(node);
    while (!open.empty() && image.end(open.back()) == node) {
      leave(open.back(), open.size() - 1);
      open.pop_back();
    }
  }
}

const char* reference_for(char character) {
  switch (character) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    default: return "&#13;";
  }
}

// A parser turns a literal carriage return into a line feed, and in an attribute's value any white
// space into a blank.
constexpr char special_in_text[] = "&<>\r";
constexpr char special_in_one_line[] = "&<>\r\n";
constexpr char special_in_value[] = "&<>\"\t\n\r";

void append_escaped(text_out& out, const char* text, const char* special) {
  for (;; ++text) {
    const size_t plain = std::strcspn(text, special);
    out.append({text, plain});
    text += plain;
    if (!*text) return;
    out += reference_for(*text);
  }
}

class xml_printer {
 public:
  xml_printer(const silo_image& image, unsigned flags, text_out& out)
      : image_(image), flags_(flags), out_(out) {}

  void enter(position node) {
    const node_kind kind = image_.kind(node);
    if (kind == node_kind::attribute) {
      out_.append(" ").append(image_.name(node)).append("=\"");
      append_escaped(out_, image_.value(node), special_in_value);
      out_ += '"';
      return;
    }
    end_start_tag();
    if (kind == node_kind::element) {
      out_.append("<").append(image_.name(node));
      in_start_tag_ = true;
    } else if (kind == node_kind::markup) {
      out_ += image_.value(node);
    } else {
      append_escaped(out_, image_.value(node),
                     flags_ & ZV_EXPORT_LINE_BREAKS ? special_in_text : special_in_one_line);
    }
  }

  void leave(position element, size_t depth) {
    if (in_start_tag_ && flags_ & ZV_EXPORT_EMPTY_TAGS) {
      out_ += '/';
      end_start_tag();
    } else {
      end_start_tag();
      out_.append("</").append(image_.name(element)).append(">");
    }
    if (depth == 0 && flags_ & ZV_EXPORT_END_LINES) out_ += '\n';
  }

 private:
  void end_start_tag() {
    if (in_start_tag_) out_ += '>';
    in_start_tag_ = false;
  }

  const silo_image& image_;
  unsigned flags_;
  text_out& out_;
  bool in_start_tag_ = false;
};

std::string quoted(const char* text) {
  std::string out = "\"";
  for (; *text; ++text) {
    switch (*text) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += *text;
    }
  }
  return out + '"';
}

std::string describe(const silo_image& image, position node) {
  switch (image.kind(node)) {
    case node_kind::element:
      return std::string("element ") + image.name(node) + ", ends at " +
             std::to_string(image.end(node));
    case node_kind::attribute:
      return std::string("attribute ") + image.name(node) + " " + quoted(image.value(node));
    case node_kind::tokenized_text:
      return "text " + quoted(image.value(node)) + ", words [" + image.words(node) + "]";
    case node_kind::markup: return "markup " + quoted(image.value(node));
    default: return "text " + quoted(image.value(node));
  }
}

}  // namespace

char* to_xml(const silo_image& image, position top, unsigned flags) {
  return print_valid_text([&](text_out& out) {
    if (flags & ZV_EXPORT_DECLARATION) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml_printer printer(image, flags, out);
    walk(
        image, top == document_position ? image.next(top) : top, image.end(top),
        [&](position node, size_t) { printer.enter(node); },
        [&](position element, size_t depth) { printer.leave(element, depth); });
  });
}

char* to_listing(const silo_image& image) {
  // Indenting without limit would make the listing grow with the square of the depth.
  constexpr size_t max_indented_depth = 32;

  const silo_header& header = image.header();
  g_autofree char* summary = g_strdup_printf(
      "Zerv silo, version %u\ntree: %u cells\n"
      "element names: %u bytes\nattribute names: %u bytes\ntexts: %u bytes\n",
      header.version, header.tree_cells, header.table_sizes[element_names],
      header.table_sizes[attribute_names], header.table_sizes[texts]);
  const size_t position_width = std::to_string(header.tree_cells).size();
  return print_valid_text([&](text_out& out) {
    out += summary;
    const auto list = [&](position node, size_t depth) {
      const std::string number = std::to_string(node);
      out.append(position_width - number.size(), ' ').append(number);
      out.append(2 * (1 + std::min(depth, max_indented_depth)), ' ');
      out.append(describe(image, node)).append("\n");
    };
    walk(image, image.next(document_position), image.end(document_position), list,
         [](position, size_t) {});
  });
}

}  // namespace zerv
