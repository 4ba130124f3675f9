// The words of the expression and the position in them, which the grammar and the operators share.
#pragma once

#include <string_view>

namespace file_test {

// The arguments as main() received them, and the index of the first that has not been read.
extern char** expr_args;
extern int expr_count;
extern int expr_pos;

inline int words_left() { return expr_count - expr_pos; }

// The word `ahead` places after the position. The caller knows that there is one.
inline const char* peek(int ahead = 0) { return expr_args[expr_pos + ahead]; }

// Whether there is a word `ahead` places after the position, and it is `word`.
inline bool word_is(int ahead, std::string_view word) {
  return ahead < words_left() && peek(ahead) == word;
}

// Consumes the next word if it is `word`.
bool accept_word(std::string_view word);

// Consumes the next word, or reports that it is missing.
const char* take_word();

// Reports a missing argument.
[[noreturn]] void beyond();

}  // namespace file_test
