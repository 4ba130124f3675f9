// The C library's character decoder, with its irregularities evened out.
#include "test/multibyte.h"

#include <clocale>
#include <cstdlib>
#include <cuchar>
#include <string_view>

namespace file_test {
namespace {

constexpr size_t longest_locale_name = 256;
constexpr size_t character_without_input = static_cast<size_t>(-3);

}  // namespace

bool hard_locale() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  if (!current) return false;
  const std::string_view name = current;
  return name.size() <= longest_locale_name && name != "C" && name != "POSIX";
}

size_t rpl_mbrtoc32(char32_t* out, const char* text, size_t count, mbstate_t* state) {
  if (!text) {
    out = nullptr;
    text = "";
    count = 1;
  }
  const size_t result = mbrtoc32(out, text, count, state);
  if (result == character_without_input) abort();
  if (result != invalid_sequence && result != incomplete_sequence) {
    if (!mbsinit(state)) *state = {};
    return result;
  }
  if (count == 0 || hard_locale()) return result;
  if (out) *out = static_cast<unsigned char>(*text);
  return 1;
}

}  // namespace file_test
