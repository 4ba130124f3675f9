// The locale's quoting style: its marks and its escapes.
#include "test/quoting.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string_view>

#include "test/diagnostics.h"
#include "test/multibyte.h"

namespace file_test {
namespace {

constexpr char opening_msgid[] = "`";
constexpr char closing_msgid[] = "'";

constexpr char32_t left_single_quote = U'\u2018';
constexpr char utf8_left_single_quote[] = "\xe2\x80\x98";
constexpr char utf8_right_single_quote[] = "\xe2\x80\x99";

// Counts every byte, and stores those that fit.
class bounded_writer {
 public:
  explicit bounded_writer(std::span<char> buffer) : buffer_(buffer) {}

  void put(char byte) {
    if (length_ < buffer_.size()) buffer_[length_] = byte;
    ++length_;
  }

  void put(std::string_view bytes) {
    for (const char byte : bytes) put(byte);
  }

  void put_escape(char letter) {
    put('\\');
    put(letter);
  }

  void put_octal_escape(unsigned char byte) {
    put('\\');
    for (const int place : {0100, 010, 01}) put(static_cast<char>('0' + byte / place % 8));
  }

  size_t finish() {
    if (length_ < buffer_.size()) buffer_[length_] = '\0';
    return length_;
  }

 private:
  std::span<char> buffer_;
  size_t length_ = 0;
};

struct character {
  size_t length;
  bool printable;
};

bool locale_is_utf8() {
  const std::string_view probe = utf8_left_single_quote;
  char32_t decoded = 0;
  mbstate_t state{};
  return rpl_mbrtoc32(&decoded, probe.data(), probe.size(), &state) == probe.size() &&
         decoded == left_single_quote;
}

// What follows the backslash for a byte with an escape of its own, otherwise NUL.
char escape_letter(char byte) {
  switch (byte) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    case '\\': return '\\';
    default: return '\0';
  }
}

character first_character(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text.front());
  if (byte >= ' ' && byte <= '~') return {1, true};
  if (MB_CUR_MAX == 1) return {1, isprint(byte) != 0};

  char32_t decoded = 0;
  mbstate_t state{};
  const size_t length = rpl_mbrtoc32(&decoded, text.data(), text.size(), &state);
  if (length == invalid_sequence) return {1, false};
  if (length == incomplete_sequence) return {text.size(), false};
  return {length, iswprint(decoded) != 0};
}

void put_escaped(bounded_writer& out, std::string_view text, std::string_view right_mark,
                 const quoting_options& options) {
  while (!text.empty()) {
    const auto [length, printable] = first_character(text);
    const std::string_view bytes(text.data(), length);
    if (const char letter = escape_letter(bytes.front())) {
      out.put_escape(letter);
    } else if (printable) {
      const bool closes_quote = !right_mark.empty() && text.starts_with(right_mark);
      const bool is_extra =
          length == 1 && options.extra_escapes[static_cast<unsigned char>(bytes.front())];
      if (closes_quote || is_extra) out.put('\\');
      out.put(bytes);
    } else {
      for (const char byte : bytes) out.put_octal_escape(byte);
    }
    text.remove_prefix(length);
  }
}

}  // namespace

const char* gettext_quote(const char* msgid) {
  const char* translation = support_text(msgid);
  if (strcmp(translation, msgid) != 0) return translation;
  if (!locale_is_utf8()) return "'";
  return strcmp(msgid, opening_msgid) == 0 ? utf8_left_single_quote : utf8_right_single_quote;
}

size_t quotearg_buffer_restyled(std::span<char> buffer, const char* arg,
                                const quoting_options& options) {
  const char* left_mark = gettext_quote(opening_msgid);
  const char* right_mark = gettext_quote(closing_msgid);
  bounded_writer out(buffer);
  if (!options.omit_outer_quotes) out.put(left_mark);
  put_escaped(out, arg, right_mark, options);
  if (!options.omit_outer_quotes) out.put(right_mark);
  return out.finish();
}

}  // namespace file_test
