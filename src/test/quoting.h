// Quoting of arguments for messages: between the locale's quote marks, with escapes for whatever
// a terminal would not show as it is.
#pragma once

#include <bitset>
#include <climits>
#include <cstddef>
#include <span>

namespace file_test {

struct quoting_options {
  bool omit_outer_quotes = false;
  // Single-byte characters that get a backslash although they are printable.
  std::bitset<UCHAR_MAX + 1> extra_escapes;
};

inline constexpr quoting_options locale_quote_options{};

// The locale's opening mark for the msgid "`", its closing mark for "'".
const char* gettext_quote(const char* msgid);

// Writes as much of the quoted text and its terminator as fits. Returns the whole text's length.
size_t quotearg_buffer_restyled(std::span<char> buffer, const char* arg,
                                const quoting_options& options);

}  // namespace file_test
