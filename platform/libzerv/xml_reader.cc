// The handlers for expat. They keep a depth and no stack, so nesting has no limit.
#include "xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "failure.h"

namespace zerv {
namespace {

// expat copies all it is given, however early the document ends, so the chunks start small.
constexpr size_t first_chunk_size = size_t{1} << 10;
constexpr size_t max_chunk_size = size_t{1} << 22;

// Reads one top-level element with what stands around it.
class document_reader {
 public:
  document_reader(const std::string& path, size_t first_line, const std::string& encoding,
                  const xml_rules& rules, silo_writer& writer)
      : path_(path),
        first_line_(first_line),
        encoding_(encoding),
        rules_(rules),
        writer_(writer),
        parser_(XML_ParserCreate(encoding.empty() ? nullptr : encoding.c_str()), XML_ParserFree) {
    if (!parser_) throw std::bad_alloc();
    XML_Parser parser = parser_.get();
    XML_SetUserData(parser, this);
    XML_SetXmlDeclHandler(parser, handler<&document_reader::on_declaration>);
    XML_SetElementHandler(parser, handler<&document_reader::on_start>,
                          handler<&document_reader::on_end>);
    XML_SetCharacterDataHandler(parser, handler<&document_reader::on_text>);
    XML_SetCommentHandler(parser, handler<&document_reader::on_comment>);
    XML_SetProcessingInstructionHandler(parser, handler<&document_reader::on_instruction>);
    // Without these two, expat would silently drop the text that such a reference stands for.
    XML_SetSkippedEntityHandler(parser, handler<&document_reader::on_skipped_entity>);
    XML_SetExternalEntityRefHandler(
        parser, [](XML_Parser, const char*, const char*, const char*, const char*) -> int {
          return XML_STATUS_ERROR;
        });
  }

  // Returns what is left of `xml` where something follows that a single document cannot have.
  std::string_view read(std::string_view xml) {
    std::string_view rest = xml;
    size_t chunk_size = first_chunk_size;
    XML_Status status;
    do {
      const std::string_view chunk = rest.substr(0, chunk_size);
      rest.remove_prefix(chunk.size());
      chunk_size = std::min(2 * chunk_size, max_chunk_size);
      status = XML_Parse(parser_.get(), chunk.data(), chunk.size(), rest.empty());
    } while (status == XML_STATUS_OK && !rest.empty());

    if (exception_) std::rethrow_exception(exception_);
    switch (const XML_Error code = XML_GetErrorCode(parser_.get())) {
      case XML_ERROR_NONE: return {};
      case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
        return xml.substr(XML_GetCurrentByteIndex(parser_.get()));
      case XML_ERROR_EXTERNAL_ENTITY_HANDLING: fail("external entities are not loaded");
      default: fail(XML_ErrorString(code));
    }
  }

  size_t line() const { return first_line_ + XML_GetCurrentLineNumber(parser_.get()) - 1; }
  const std::string& encoding() const { return encoding_; }

 private:
  // An exception must not pass through expat, so it waits until the parser has returned.
  template <auto Method, typename... Arguments>
  static void handler(void* user_data, Arguments... arguments) {
    auto* self = static_cast<document_reader*>(user_data);
    if (self->exception_) return;
    try {
      (self->*Method)(arguments...);
    } catch (...) {
      self->exception_ = std::current_exception();
      XML_StopParser(self->parser_.get(), XML_FALSE);
    }
  }

  void on_declaration(const char* /*version*/, const char* encoding, int /*standalone*/) {
    if (encoding && encoding_.empty()) encoding_ = encoding;
  }

  void on_start(const char* name, const char** attributes) {
    ++depth_;
    if (!left_out_depth_ && !has_wanted_language(attributes)) left_out_depth_ = depth_;
    if (left_out_depth_) return;

    flush_text();
    if (rules_.tokenizes(name) && !tokenized_depth_) tokenized_depth_ = depth_;
    writer_.open_element(name);
    for (; *attributes; attributes += 2) writer_.add_attribute(attributes[0], attributes[1]);
  }

  void on_end(const char* /*name*/) {
    if (!left_out_depth_) {
      flush_text();
      writer_.close_element();
    }
    if (left_out_depth_ == depth_) left_out_depth_ = 0;
    if (tokenized_depth_ == depth_) tokenized_depth_ = 0;
    --depth_;
  }

  void on_text(const char* text, int size) {
    if (!left_out_depth_) text_.append(text, size);
  }

  void on_comment(const char* text) { add_markup(std::string("<!--") + text + "-->"); }

  void on_instruction(const char* target, const char* data) {
    add_markup(std::string("<?") + target + (*data ? " " : "") + data + "?>");
  }

  void on_skipped_entity(const char* name, int is_parameter_entity) {
    if (!is_parameter_entity) {
      fail(std::string("undefined entity '") + name + "' (external entities are not loaded)");
    }
  }

  bool has_wanted_language(const char** attributes) const {
    for (; *attributes; attributes += 2) {
      if (attributes[0] == std::string_view("xml:lang")) {
        return rules_.keeps_language(attributes[1]);
      }
    }
    return true;
  }

  void add_markup(const std::string& markup) {
    if (!rules_.keep_comments || !depth_ || left_out_depth_) return;
    flush_text();
    writer_.add_markup(markup);
  }

  // Text arrives in pieces, and that on both sides of something left out becomes one node.
  void flush_text() {
    if (text_.empty()) return;
    if (rules_.keep_blanks || text_.find_first_not_of(" \t\r\n") != std::string::npos) {
      writer_.add_text(text_, tokenized_depth_ != 0);
    }
    text_.clear();
  }

  [[noreturn]] void fail(const std::string& reason) const {
    throw failure(G_IO_ERROR_INVALID_DATA, path_ + ":" + std::to_string(line()) + ": " + reason);
  }

  const std::string& path_;
  size_t first_line_;
  std::string encoding_;
  const xml_rules& rules_;
  silo_writer& writer_;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser_;
  std::exception_ptr exception_;

  std::string text_;
  size_t depth_ = 0;
  // Of the outermost open element that is left out, or tokenized; 0 for none.
  size_t left_out_depth_ = 0;
  size_t tokenized_depth_ = 0;
};

}  // namespace

// The export of a silo with several inputs has several top-level elements, and has to compile.
void read_xml(std::string_view xml, const std::string& path, const xml_rules& rules,
              silo_writer& writer) {
  size_t line = 1;
  std::string encoding;
  do {
    document_reader reader(path, line, encoding, rules, writer);
    xml = reader.read(xml);
    line = reader.line();
    encoding = reader.encoding();
  } while (!xml.empty());
}

}  // namespace zerv
