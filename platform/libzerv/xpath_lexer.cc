// The lexical structure of XPath 1.0, section 3.7. What it does not know becomes a symbol, which
// the parser then refuses by name.
#include "xpath_lexer.h"

#include <algorithm>
#include <utility>

#include "failure.h"
#include "xpath_values.h"

namespace zerv::xpath {
namespace {

using character_range = std::pair<gunichar, gunichar>;

// NameStartChar without the colon, and what NameChar adds to it (XML 1.0, section 2.3).
constexpr character_range name_start_characters[] = {
    {'A', 'Z'},       {'_', '_'},       {'a', 'z'},       {0xc0, 0xd6},     {0xd8, 0xf6},
    {0xf8, 0x2ff},    {0x370, 0x37d},   {0x37f, 0x1fff},  {0x200c, 0x200d}, {0x2070, 0x218f},
    {0x2c00, 0x2fef}, {0x3001, 0xd7ff}, {0xf900, 0xfdcf}, {0xfdf0, 0xfffd}, {0x10000, 0xeffff}};
// These can continue a name but not begin one. As '-' is among them, "a-1" is a single name.
constexpr character_range further_name_characters[] = {
    {'-', '.'}, {'0', '9'}, {0xb7, 0xb7}, {0x300, 0x36f}, {0x203f, 0x2040}};

// scan() tries these before it falls back to a single character; otherwise "//" would come out as
// two "/" tokens.
constexpr std::string_view long_symbols[] = {"//", "..", "!=", "<=", ">=", "::"};

template <size_t Count>
bool is_among(gunichar character, const character_range (&ranges)[Count]) {
  return std::any_of(ranges, ranges + Count, [&](const character_range& range) {
    return character >= range.first && character <= range.second;
  });
}

// Reads the size from the first byte alone, so it relies on the UTF-8 check in the lexer's
// constructor.
size_t character_size(const char* text) { return g_utf8_next_char(text) - text; }

// The size in bytes, or 0 if no name starts here. The test of `size` admits the further characters
// only after the first one: "h1" gives 2 and "1h" gives 0.
size_t local_name_size(std::string_view text) {
  size_t size = 0;
  for (; size < text.size(); size += character_size(&text[size])) {
    const gunichar character = g_utf8_get_char(&text[size]);
    if (!is_among(character, name_start_characters) &&
        !(size && is_among(character, further_name_characters))) {
      break;
    }
  }
  return size;
}

// A colon belongs to the name only if a local name follows directly. "a:b" gives 3, but "a::b"
// gives 1 and leaves "::" to be a symbol of its own.
size_t name_size(std::string_view text) {
  const size_t prefix = local_name_size(text);
  if (!prefix || !text.substr(prefix).starts_with(':')) return prefix;
  const size_t local = local_name_size(text.substr(prefix + 1));
  return local ? prefix + 1 + local : prefix;
}

}  // namespace

lexer::lexer(std::string_view query) : query_(query) {
  // Has to come before take(), because scanning steps from character to character without checking
  // them.
  if (!g_utf8_validate_len(query.data(), query.size(), nullptr)) fail("not UTF-8");
  take();
}

// Returns the current token and scans the one after it. The offset moves before scan() runs, so an
// unclosed string is reported where it starts. At the end the token is empty, and taking it gives
// the end again.
token lexer::take() {
  const std::string_view rest = skip_blanks(query_.substr(offset_ + current_.text.size()));
  offset_ = query_.size() - rest.size();
  return std::exchange(current_, scan(rest));
}

// Compares the spelling and not the kind. A literal cannot be mistaken for a symbol or a name,
// since its text keeps the quotes.
bool lexer::accept(std::string_view text) {
  if (current_.text != text) return false;
  take();
  return true;
}

void lexer::expect(std::string_view text) {
  if (!accept(text)) fail_expecting("'" + std::string(text) + "'");
}

void lexer::fail(const std::string& reason) const {
  // The offset counts bytes but the message counts characters from 1: after a two-byte letter,
  // offset 2 is reported as character 2.
  const long character = g_utf8_strlen(query_.data(), offset_) + 1;
  throw failure(G_IO_ERROR_INVALID_ARGUMENT, "Invalid or unsupported query at character " +
                                                 std::to_string(character) + ": " + reason);
}

void lexer::fail_expecting(const std::string& expected) const {
  fail("expected " + expected + ", found " +
       (current_.kind == token_kind::end ? "the end" : "'" + std::string(current_.text) + "'"));
}

token lexer::scan(std::string_view rest) const {
  if (rest.empty()) return {token_kind::end, rest};
  if (rest[0] == '"' || rest[0] == '\'') {
    // There is no escape; a string ends at the next quote of its own kind and may contain the
    // other kind.
    const size_t closing = rest.find(rest[0], 1);
    if (closing == std::string_view::npos) fail("the string has no closing quote");
    return {token_kind::literal, rest.substr(0, closing + 1)};
  }
  if (const size_t size = number_size(rest)) return {token_kind::number, rest.substr(0, size)};
  if (const size_t size = name_size(rest)) {
    // Blanks may stand before the parenthesis, so "last ()" is a function too, while "last" alone
    // is an element's name.
    const bool is_called = skip_blanks(rest.substr(size)).starts_with('(');
    return {is_called ? token_kind::function : token_kind::name, rest.substr(0, size)};
  }
  for (const std::string_view symbol : long_symbols) {
    if (rest.starts_with(symbol)) return {token_kind::symbol, symbol};
  }
  // Takes a whole character, not a byte, so that a message quoting it stays valid UTF-8.
  return {token_kind::symbol, rest.substr(0, character_size(rest.data()))};
}

}  // namespace zerv::xpath
