// The words of a text: its runs of letters, digits and combining marks, case-folded.
#pragma once

#include <string>
#include <string_view>

namespace zerv {

// Each word with a blank on both sides: " like this ". The list of a single word is therefore a
// substring of exactly those lists that have the word.
std::string word_list(std::string_view text);

bool is_one_word(std::string_view text);

}  // namespace zerv
