// The command line's lookups, items and numbers.

#include "core/cmdline.h"

#include <gmock/gmock.h>

#include "core/error.h"
#include "core/numbers.h"
#include "core/params.h"
#include "sim/machine.h"

namespace boot {
namespace {

// The buffer holds two characters and a terminator. The result is the full length of the value, so
// a=12345 gives 5 while "12" is stored. A missing name gives -1 and empties the buffer, but a null
// line leaves it untouched. Quotes and "--" mean nothing to this lookup: a="x y" ends at the space
// and keeps its quote.
TEST(cmdline, the_last_value_wins_and_is_cut_to_the_buffer) {
  const struct {
    const char* line;
    int length;
    const char* value;
  } cases[] = {
      {"a=1 b=2\ta=3", 1, "3"}, {"a=12345", 5, "12"},       {"a=12 a=", 0, ""},
      {"a ab=1 ba=2", -1, ""},  {"-- a=\"x y\"", 2, "\"x"}, {nullptr, -1, "??"},
  };
  for (const auto& [line, length, value] : cases) {
    char buffer[] = "??";
    EXPECT_EQ(cmdline_value_at(line, "a", buffer), length);
    EXPECT_STREQ(buffer, value);
  }
}

// Positions count from 1, so the first whole match at index 3 gives 4. That leaves 0 for an absent
// word and -1 for a null line. A following "=" also disqualifies a word.
TEST(cmdline, finds_whole_words_only) {
  EXPECT_EQ(cmdline_word_pos_at("no nokaslr nokaslr", "nokaslr"), 4);
  EXPECT_EQ(cmdline_word_pos_at("nokaslrx xnokaslr nokaslr=1", "nokaslr"), 0);
  EXPECT_EQ(cmdline_word_pos_at(nullptr, "nokaslr"), -1);
}

TEST(cmdline, ends_at_the_scan_bound) {
  sim::machine pc;
  pc.set_command_line("a=" + std::string(70000, 'x') + " late");
  // The scan covers 0x10000 bytes and two of them are "a=", which leaves 65534 for the value. An
  // empty buffer still gets the length.
  EXPECT_EQ(cmdline_value("a", {}), 0x10000 - 2);
  EXPECT_EQ(cmdline_word_pos("late"), 0);
}

TEST(params, cuts_items_up_to_the_end_marker) {
  const std::pair<std::string, const char*> cases[] = {
      {" \t a=\"b c\"\xa0 d ", "[a:b c][d]"}, {"\"a=b c\" \"d e\"", "[a:b c][d e]"},
      {"=a=b c==d e=", "[=a:b][c:=d][e:]"},   {"a=b\"c d\" \"", "[a:b\"c d\"][]"},
      {"--=1 a -- b", "[--:1][a]"},           {"", ""},
  };
  // The line is copied because params takes a writable text.
  for (auto [line, expected] : cases) {
    std::string items;
    for (const auto& [name, value] : params(line.data())) {
      // A null value means that the item had no "=", while "e=" has an empty one. A leading "="
      // belongs to the name, and a bare "--" ends the walk where "--=1" is an ordinary item.
      items += "[" + std::string(name) + (value ? ":" + std::string(value) : "") + "]";
    }
    EXPECT_EQ(items, expected);
  }
}

TEST(params, list_items_match_whole) {
  EXPECT_TRUE(list_has_item("nochunk,debug", "debug"));
  EXPECT_TRUE(list_has_item("nochunks,nochunk,x", "nochunk"));
  EXPECT_FALSE(list_has_item("nochunk,debug", "chunk"));
  EXPECT_FALSE(list_has_item("nochunk", "no"));
  EXPECT_FALSE(list_has_item("", ""));
}

// Base 0 is chosen from the prefix: "0108" is octal, so 010 gives 8 and the last 8 is left over.
// "0x" without a digit reads as a plain 0 in base 0, but base 16 skips the prefix in "0xg" all the
// same. Overflow wraps: 2^64 + 1 gives 1.
TEST(numbers, parse_u64_stops_at_the_first_byte_that_is_no_digit) {
  const struct {
    const char* text;
    unsigned base;
    uint64_t value;
    const char* rest;
  } cases[] = {
      {"0X1fg", 0, 31, "g"},
      {"0x", 0, 0, "x"},
      {"0108", 0, 8, "8"},
      {"12a", 0, 12, "a"},
      {"0x10", 16, 16, ""},
      {"0xg", 16, 0, "g"},
      {"18446744073709551617", 10, 1, ""},
  };
  for (const auto& [text, base, value, rest] : cases) {
    const char* end;
    EXPECT_EQ(parse_u64(text, &end, base), value) << text;
    EXPECT_STREQ(end, rest);
  }
}

// One leading plus and one final newline are accepted. Overflow is reported ahead of the stray x
// behind the digits. A refused text must leave the caller's 99 in place.
TEST(numbers, the_strict_parser_stores_only_what_it_accepts) {
  constexpr uint64_t untouched = 99;
  const struct {
    const char* text;
    int result;
    uint64_t value = untouched;
  } cases[] = {
      {"18446744073709551615", 0, UINT64_MAX},
      {"18446744073709551616x", error::out_of_range},
      {"+12\n", 0, 12},
      {"12\n\n", error::invalid_argument},
      {"-7", error::invalid_argument},
      {"", error::invalid_argument},
  };
  for (const auto& [text, result, value] : cases) {
    uint64_t parsed = untouched;
    EXPECT_EQ(parse_u64_strict(text, automatic_base, parsed), result) << text;
    EXPECT_EQ(parsed, value);
  }
}

TEST(numbers, sizes_take_one_suffix) {
  const struct {
    const char* text;
    uint64_t size;
    const char* rest;
  } cases[] = {{"4k", 4096, ""},  {"0x10M$1", 16 * mib, "$1"},
               {"1GG", gib, "G"}, {"1e", bit(60), ""},
               {"3X", 3, "X"},    {"7", 7, ""}};
  for (const auto& [text, size, rest] : cases) {
    const char* end;
    EXPECT_EQ(parse_size(text, &end), size) << text;
    EXPECT_STREQ(end, rest);
  }
}

}  // namespace
}  // namespace boot
