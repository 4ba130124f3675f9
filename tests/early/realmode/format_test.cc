/*
 * Checks the setup's formatter by passing arguments through a variadic wrapper and comparing the
 * text. The wrapper also checks that the returned length matches what was stored.
 */
#include "early/realmode/format.h"

#include <gmock/gmock.h>

#include <climits>

namespace boot::realmode {
namespace {

// Without the compiler's checks, which know a different printf.
std::string formatted(const char* format, ...) {
  // Room for 39 characters and the terminator, the length to which the overrun test expects its
  // fields to be cut.
  char buffer[40];
  va_list arguments;
  va_start(arguments, format);
  const size_t length = realmode_vsprintf(buffer, format, arguments);
  va_end(arguments);
  EXPECT_EQ(length, strlen(buffer));
  return buffer;
}

TEST(format, numbers) {
  // Unlike in C, %.d prints a zero value. An unknown conversion comes out as written, and a format
  // that ends inside a directive leaves one percent sign. %hi keeps 16 bits: 0x18000 becomes
  // 0x8000, or -32768.
  const struct {
    const char* format;
    int32_t value;
    const char* expected;
  } cases[] = {
      {"%d", INT_MIN, "-2147483648"},
      {"%u", -1, "4294967295"},
      {"%o", -1, "37777777777"},
      {"%lx", 0xabc, "abc"},
      {"%#LX", 0xabc, "0XABC"},
      {"%#o", 8, "010"},
      {"%hi", 0x18000, "-32768"},
      {"%hu", -1, "65535"},
      {"%+d", 5, "+5"},
      {"% d", 5, " 5"},
      {"%+u", 5, "5"},
      {"%5d", -42, "  -42"},
      {"%05d", -42, "-0042"},
      {"%-05d|", -42, "-42  |"},
      {"%#06x", 0x1f, "0x001f"},
      {"%6.3d", -7, "  -007"},
      {"%.d", 0, "0"},
      {"%2d", 12345, "12345"},
      {"%3c|", 'a', "  a|"},
      {"%-3c|", 'a', "a  |"},
      {"%%%q%", 0, "%%q%"},
      {"%-5l", 0, "%"},
  };
  for (const auto& [format, value, expected] : cases) {
    EXPECT_EQ(formatted(format, value), expected) << format;
  }
}

TEST(format, strings_pointers_stars_and_counts) {
  // Has no terminator, so the precision of 2 must stop the read.
  const char unterminated[] = {'a', 'b'};
  EXPECT_EQ(formatted("%4.2s|%-4s|%.s|", unterminated, "c", "d"), "  ab|c   ||");
  // A negative width means left-justified. A negative precision counts as 0 here, where C would
  // ignore it.
  EXPECT_EQ(formatted("%*d|%*d|%.*s|", 3, 1, -3, 2, -1, "x"), "  1|2  ||");
  EXPECT_EQ(formatted("%p %4p", reinterpret_cast<void*>(0xabc), reinterpret_cast<void*>(0xd)),
            "00000ABC    D");

  int32_t count = -1;
  int16_t short_count = -1;
  EXPECT_EQ(formatted("abc%nd%hn", &count, &short_count), "abcd");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(short_count, 4);
}

TEST(format, no_field_overruns_the_buffer) {
  EXPECT_EQ(formatted("%4000000000d", 1), std::string(39, ' '));
  EXPECT_EQ(formatted("%.*d", INT_MAX, 1), std::string(39, '0'));
  // INT_MIN has no positive counterpart in an int, yet must still work as a left-justified width.
  EXPECT_EQ(formatted("%*d", INT_MIN, 1), "1" + std::string(38, ' '));
}

}  // namespace
}  // namespace boot::realmode
