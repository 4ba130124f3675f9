// The support routines under the sanitizers, and what no command line can show of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "test/diagnostics.h"
#include "test/multibyte.h"
#include "test/quote_slots.h"

namespace file_test {
namespace {

using testing::EndsWith;
using testing::ExitedWithCode;

TEST(quoting, a_short_buffer_gets_what_fits_and_the_whole_length) {
  // The size includes the closing NUL, so `quoted` has 7 bytes and the loop tries sizes 0 to 7.
  // Each call must return 6, and a buffer of 3 ends up without a NUL.
  const std::string quoted("'a\\nb'", sizeof "'a\\nb'");
  for (size_t size = 0; size <= quoted.size(); ++size) {
    std::vector<char> buffer(size, '?');
    EXPECT_EQ(quotearg_buffer_restyled(buffer, "a\nb", locale_quote_options), quoted.size() - 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), quoted.substr(0, size));
  }
}

TEST(quoting, options_drop_the_marks_and_add_escapes) {
  quoting_options options;
  options.omit_outer_quotes = true;
  options.extra_escapes[':'] = true;
  EXPECT_STREQ(quotearg_n_options(0, "a:b", options), "a\\:b");
}

TEST(quoting, slots_keep_their_texts_while_others_and_the_table_grow) {
  errno = EDOM;
  const char* first = quote("first");
  // Rising slot numbers and lengths are there to make the storage grow, which must not disturb the
  // text at `first`.
  for (const size_t slot : {1, 7, 8, 100}) {
    for (const size_t length : {0, 1, 300}) {
      const std::string text(length, 'x');
      EXPECT_EQ(quotearg_n_options(slot, text.c_str(), locale_quote_options), "'" + text + "'");
    }
  }
  EXPECT_STREQ(first, "'first'");
  // This compares pointers, as the slot's buffer must be reused. It has to follow the check of the
  // text, which it overwrites.
  EXPECT_EQ(quote("again"), first);
  EXPECT_EQ(errno, EDOM);
}

TEST(quoting, too_many_slots_exhaust_the_memory) {
  // Set before the child process starts, which must exit with this status.
  fatal_status = 2;
  EXPECT_EXIT(quotearg_n_options(INT32_MAX, "", locale_quote_options), ExitedWithCode(2),
              EndsWith(": memory exhausted\n"));
}

TEST(multibyte, every_byte_is_a_character_in_the_c_locale) {
  char32_t decoded = 0;
  mbstate_t state{};
  EXPECT_EQ(rpl_mbrtoc32(&decoded, "\xe9", 1, &state), 1u);
  EXPECT_EQ(rpl_mbrtoc32(&decoded, "a", 0, &state), incomplete_sequence);
  EXPECT_EQ(rpl_mbrtoc32(&decoded, nullptr, 0, &state), 0u);
  // Still the value from the first call, so neither the empty input nor the null one may write a
  // character.
  EXPECT_EQ(decoded, U'\xe9');
}

// Exits with the number of messages that it printed.
void report_places() {
  static char name[] = "name";
  program_invocation_short_name = name;
  error_one_per_line = 1;
  // A copy at another address, so that a repeated place must be recognised by the file's name and
  // not by its pointer.
  const std::string same_file = "file";
  error_at_line(0, ENOENT, "file", 3, "number %d", 1);
  error_at_line(0, 0, same_file.c_str(), 3, "repeated");
  error_at_line(0, 0, "file", 4, "next line");
  error_at_line(0, 0, nullptr, 4, "no file");
  error_print_progname = [] { fputs("custom>", stderr); };
  // Three messages are counted by now, as the repeated one is not. The status is therefore 4,
  // which includes this last message.
  error(static_cast<int>(error_message_count) + 1, 0, "last");
}

TEST(diagnostics, places_are_named_once_and_messages_counted) {
  EXPECT_EXIT(report_places(), ExitedWithCode(4),
              testing::Eq("name:file:3: number 1: No such file or directory\n"
                          "name:file:4: next line\n"
                          "name: no file\n"
                          "custom>last\n"));
}

}  // namespace
}  // namespace file_test
