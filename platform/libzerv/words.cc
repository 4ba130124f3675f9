// Compiling and searching split text by the same code, so tokenizing never changes an answer.
#include "words.h"

#include <glib.h>

#include <algorithm>

namespace zerv {
namespace {

constexpr bool is_ascii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// The size of the word that `text` begins with. Invalid UTF-8, which a forced load can bring, ends
// a word.
size_t word_size(std::string_view text) {
  size_t size = 0;
  while (size < text.size()) {
    if (is_ascii(text[size])) {
      if (!g_ascii_isalnum(text[size])) break;
      ++size;
    } else {
      const gunichar character = g_utf8_get_char_validated(&text[size], text.size() - size);
      if (!g_unichar_validate(character)) break;
      if (!g_unichar_isalnum(character) && !g_unichar_ismark(character)) break;
      size += g_unichar_to_utf8(character, nullptr);
    }
  }
  return size;
}

void append_folded(std::string& list, std::string_view word) {
  if (std::all_of(word.begin(), word.end(), is_ascii)) {
    for (const char letter : word) list += g_ascii_tolower(letter);
  } else {
    g_autofree char* folded = g_utf8_casefold(word.data(), word.size());
    list += folded;
  }
}

}  // namespace

std::string word_list(std::string_view text) {
  std::string list = " ";
  while (!text.empty()) {
    const size_t size = word_size(text);
    if (size) {
      append_folded(list, text.substr(0, size));
      list += ' ';
    }
    text.remove_prefix(std::max<size_t>(size, 1));
  }
  return list;
}

bool is_one_word(std::string_view text) { return !text.empty() && word_size(text) == text.size(); }

}  // namespace zerv
