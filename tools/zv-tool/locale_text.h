// Text for people in a character set other than UTF-8: the bytes that g_print() would write, at the
// speed of a copy.
#pragma once

#include <string>
#include <string_view>

// In UTF-8, the bytes after a character's first are 10xxxxxx.
inline bool zv_tool_is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) >> 6) == 0b10;
}

// Appends `text`, which is UTF-8, to `converted` in `charset`, with "?" for each character that
// the charset cannot hold, as g_print() converts one call's text. False where g_print() would not
// convert it: the text is no valid UTF-8, or the charset has no converter. `converted` then holds
// nothing sensible.
bool zv_tool_to_charset(std::string_view text, const char* charset, std::string& converted);
