// Both texts come from one flat pass over the records, so depth costs no stack.
#include "silo_text.h"

#include <zerv.h>

#include <algorithm>
#include <cstring>

namespace zerv {
namespace {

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

void append_escaped(std::string& out, const char* text, const char* special) {
  for (;; ++text) {
    const size_t plain = std::strcspn(text, special);
    out.append(text, plain);
    text += plain;
    if (!*text) return;
    out += reference_for(*text);
  }
}

class xml_printer {
 public:
  xml_printer(const silo_image& image, unsigned flags, std::string& out)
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
  std::string& out_;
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

std::string to_xml(const silo_image& image, position top, unsigned flags) {
  std::string out;
  if (flags & ZV_EXPORT_DECLARATION) out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml_printer printer(image, flags, out);
  walk(
      image, top == document_position ? image.next(top) : top, image.end(top),
      [&](position node, size_t) { printer.enter(node); },
      [&](position element, size_t depth) { printer.leave(element, depth); });
  return out;
}

std::string to_listing(const silo_image& image) {
  // Indenting without limit would make the listing grow with the square of the depth.
  constexpr size_t max_indented_depth = 32;

  const silo_header& header = image.header();
  g_autofree char* summary = g_strdup_printf(
      "Zerv silo, version %u\ntree: %u cells\n"
      "element names: %u bytes\nattribute names: %u bytes\ntexts: %u bytes\n",
      header.version, header.tree_cells, header.table_sizes[element_names],
      header.table_sizes[attribute_names], header.table_sizes[texts]);
  std::string out = summary;
  const size_t position_width = std::to_string(header.tree_cells).size();
  const auto list = [&](position node, size_t depth) {
    const std::string number = std::to_string(node);
    out.append(position_width - number.size(), ' ').append(number);
    out.append(2 * (1 + std::min(depth, max_indented_depth)), ' ');
    out.append(describe(image, node)).append("\n");
  };
  walk(image, image.next(document_position), image.end(document_position), list,
       [](position, size_t) {});
  return out;
}

}  // namespace zerv
