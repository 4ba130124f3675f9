/*
 * Checks the formatter's output, its returned length and its use of the buffer. Plain numbers are
 * compared with the C library, while fixed texts cover the places where the two may differ and the
 * conversion of UTF-16 to UTF-8. Most cases go through one helper that builds a string from the
 * returned length, so a wrong length fails as surely as a wrong character.
 */
#include "core/format.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <random>

namespace boot {
namespace {

// The returned length is what the whole text needs, even if it was cut, so a result must stay
// below 128 characters here.
template <typename... Arguments>
std::string formatted(const char* format, Arguments... arguments) {
  char buffer[128];
  const int length = boot::snprintf(buffer, sizeof(buffer), format, arguments...);
  return {buffer, static_cast<size_t>(length)};
}

TEST(format, numbers_agree_with_the_c_library) {
  std::mt19937_64 random;
  std::vector<uint64_t> values = {1, 8, 255, 0x1ff, 0x12345, uint64_t{1} << 63, UINT64_MAX};
  // The generator has its default seed, so each run sees the same values. The shift goes through
  // every width from 64 bits to 1. Setting the lowest bit keeps zero out, because %#x prints it as
  // 0x0 here and as 0 in the C library.
  for (int i = 0; i < 300; ++i) values.push_back(random() >> i % 64 | 1);

  for (const char* format :
       {"%lld", "%llu", "%llo", "%#llo", "%#llX", "%+25lli", "% lld", "%-+25lld|", "%025lld",
        "%#030llx", "%030.25llu", "%-030llx|", "%#.30llo", "%lu"}) {
    for (uint64_t value : values) {
      char expected[128];
      std::snprintf(expected, sizeof(expected), format, value);
      ASSERT_EQ(formatted(format, value), expected) << format;
    }
  }
}

// A negative width from an argument means left-justified, and a negative precision counts as none.
// A null text prints as (null) unless the precision is too short for all of it. An unsupported
// conversion ends the output on the spot. For wide text, width and precision count UTF-8 bytes:
// %.5ls has room for the 2 bytes of the first character but not for the 4 of the next, which is
// left out whole.
TEST(format, conversions) {
  const char* null = nullptr;
  const std::pair<std::string, const char*> cases[] = {
      {formatted("%hhd %hu %d %u", 0x1ff, 0x12345, -42, -1), "-1 9029 -42 4294967295"},
      {formatted("%d|%.0d|%.d|%#x|%#.0x|%#o|%#.0o", 0, 0, 0, 0, 0, 0, 0), "0|||0x0||0|0"},
      {formatted("%p %#.4p", 0x1234L, 0x12L), "0000000000001234 0x0012"},
      {formatted("%*d|%.*d|", -4, 7, -1, 0), "7   |0|"},
      {formatted("%5s|%-5s|%.1s|%03c|%%", "ab", "ab", "ab", 'c'), "   ab|ab   |a|  c|%"},
      {formatted("%s|%.6ls|%.3s|", null, null, null), "(null)|(null)||"},
      {formatted("a%zub", 1), "a"},
      {formatted("a%5%b"), "a"},
      {formatted("a%"), "a"},
      {formatted("%ls", u"\u00e9\u20ac\U0001f600"), "\u00e9\u20ac\U0001f600"},
      {formatted("%.5ls|%4ls|%lc", u"\u00e9\U0001f600", u"\u00e9", 0x20ac),
       "\u00e9|  \u00e9|\u20ac"},
      {formatted("%ls", u"\xdc00\xd800z"), "\ufffd\ufffdz"},
      {formatted("%.3ls", u"\xd800z"), ""},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// The text needs 1 + 3 + 1 = 5 bytes, and that is returned for each size. Size 0 writes nothing,
// not even a terminator. Sizes 2 to 4 cannot hold the 3-byte character with its terminator, so
// they stop after the a.
TEST(format, a_short_buffer_gets_whole_characters_and_a_terminator) {
  const char* expected[] = {"?????", "", "a", "a", "a", "a\u20ac"};
  for (size_t size = 0; size < std::size(expected); ++size) {
    char buffer[] = "?????";
    EXPECT_EQ(boot::snprintf(buffer, size, "%ls!", u"a\u20ac"), 5);
    EXPECT_STREQ(buffer, expected[size]);
  }
}

// Neither array has a terminator, so the formatter must stop as soon as the precision is used up:
// 1 + 2 bytes for the wide text, 2 for the narrow one.
TEST(format, the_precision_bounds_an_unterminated_text) {
  const std::vector<char16_t> wide = {u'a', u'\u00e9'};
  const std::vector<char> narrow = {'a', 'b'};
  EXPECT_EQ(formatted("%.*ls %.2s", 3, wide.data(), narrow.data()), "a\u00e9 ab");
}

}  // namespace
}  // namespace boot
