// g_print() converts through g_convert_with_fallback(), which gives iconv() all the text that is
// left after each character that the charset cannot hold. The C library's converter then works
// through thousands of characters again to find the place of the next one, so that a text of such
// characters takes some 25 microseconds for each. Here the converter gets small parts after such a
// character, and larger ones as long as it holds what it gets; the bytes are the same, because
// every part ends where a character ends and the converter keeps its state between parts.
#include "locale_text.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// Room for a character with the sequences that switch to its set and back.
constexpr size_t longest_character = 16;
// The first part is all of a text of the size that is printed at a time.
constexpr size_t largest_part = 64 * 1024;
// After a character that the charset cannot hold: the next character alone.
constexpr size_t smallest_part = 1;
constexpr char fallback[] = "?";

// The character set of the C and POSIX locales, whose converter keeps each ASCII character and
// holds nothing else.
constexpr char ascii[] = "ANSI_X3.4-1968";

void to_ascii(std::string_view text, std::string& converted) {
  converted.reserve(converted.size() + text.size());
  for (const char byte : text) {
    if (static_cast<unsigned char>(byte) < 0x80) {
      converted += byte;
    } else if (!zv_tool_is_continuation_byte(byte)) {
      converted += fallback;
    }
  }
}

enum class outcome { converted, cannot_hold, failed };

class converter {
 public:
  explicit converter(const char* charset)
      : charset_(charset), descriptor_(g_iconv_open(charset, "UTF-8")) {}
  converter(const converter&) = delete;
  converter& operator=(const converter&) = delete;
  ~converter() {
    if (opened()) g_iconv_close(descriptor_);
  }

  const std::string& charset() const { return charset_; }
  bool opened() const { return descriptor_ != reinterpret_cast<GIConv>(-1); }

  // Back to the initial state, as a converter that has just been opened.
  void reset() { g_iconv(descriptor_, nullptr, nullptr, nullptr, nullptr); }

  // Converts what it can of `text`, and removes that from it. Without `text`, ends the state.
  outcome convert(std::string_view* text, std::string& converted) {
    for (size_t room = (text ? text->size() : 0) * 4 + longest_character;; room *= 2) {
      const size_t used = converted.size();
      converted.resize(used + room);
      char* input = text ? const_cast<char*>(text->data()) : nullptr;
      size_t input_left = text ? text->size() : 0;
      char* output = converted.data() + used;
      size_t output_left = room;
      const size_t result = g_iconv(descriptor_, text ? &input : nullptr,
                                    text ? &input_left : nullptr, &output, &output_left);
      const int number = errno;
      converted.resize(used + room - output_left);
      if (text) text->remove_prefix(text->size() - input_left);
      if (result != static_cast<size_t>(-1)) return outcome::converted;
      if (number == EILSEQ && text) return outcome::cannot_hold;
      if (number != E2BIG) return outcome::failed;
    }
  }

 private:
  std::string charset_;
  GIConv descriptor_;
};

// The converter of the charset that was asked for last.
converter& converter_for(const char* charset) {
  static std::unique_ptr<converter> last;
  if (!last || last->charset() != charset) last = std::make_unique<converter>(charset);
  return *last;
}

// Up to `size` bytes of `text`, or a little more, to the end of a character.
std::string_view up_to_a_character(std::string_view text, size_t size) {
  size = std::min(size, text.size());
  while (size < text.size() && zv_tool_is_continuation_byte(text[size])) ++size;
  return text.substr(0, size);
}

// As g_convert_with_fallback() with "?" as the fallback. That goes to the converter in one call
// with the text after the character that it replaces.
bool convert_with_fallback(converter& converter, std::string_view text, std::string& converted) {
  converter.reset();
  size_t part_size = largest_part;
  bool replaces = false;
  std::string replaced;
  while (!text.empty() || replaces) {
    const std::string_view part = up_to_a_character(text, part_size);
    if (replaces) replaced.assign(fallback).append(part);
    std::string_view input = replaces ? replaced : part;
    const size_t input_size = input.size();
    const outcome result = converter.convert(&input, converted);
    size_t taken = input_size - input.size();
    if (result == outcome::failed || (replaces && taken == 0)) return false;
    if (replaces) --taken;
    text.remove_prefix(taken);
    replaces = result == outcome::cannot_hold;
    if (replaces) {
      text.remove_prefix(g_utf8_next_char(text.data()) - text.data());
      part_size = smallest_part;
    } else {
      part_size = std::min(part_size * 2, largest_part);
    }
  }
  return converter.convert(nullptr, converted) == outcome::converted;
}

}  // namespace

bool zv_tool_to_charset(std::string_view text, const char* charset, std::string& converted) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return false;
  if (std::string_view(charset) == ascii) {
    to_ascii(text, converted);
    return true;
  }
  converter& converter = converter_for(charset);
  return converter.opened() && convert_with_fallback(converter, text, converted);
}
