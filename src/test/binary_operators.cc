// Recognising and evaluating the binary operators.
#include "test/binary_operators.h"

#include <libintl.h>

#include <compare>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "test/arguments.h"
#include "test/diagnostics.h"
#include "test/file_status.h"
#include "test/integers.h"

namespace file_test {
namespace {

using enum binary_code;

// Recognises operator words and evaluates the tests around them. The grammar asks binop for a
// word's code, then passes it to binary_operator, which consumes the operands and compares them as
// strings, integers or files. Apart from -ef, a test is first reduced to an ordering, so one
// helper serves several operators.
struct operator_word {
  // The size includes the terminator, which limits an operator to three characters.
  char text[sizeof "-eq"];
  binary_code code;
};

constexpr operator_word operator_words[] = {
    {"=", same_text},       {"==", same_text}, {">", sorts_after},        {"<", sorts_before},
    {"!=", different_text}, {"-eq", equal},    {"-ge", greater_or_equal}, {"-gt", greater},
    {"-le", less_or_equal}, {"-lt", less},     {"-ne", not_equal},        {"-ef", same_file},
    {"-nt", newer},         {"-ot", older},
};

struct operand {
  const char* text;
  bool is_length;
};

struct comparison {
  operand left;
  const char* word;
  operand right;

  bool has_length() const { return left.is_length || right.is_length; }
};

comparison take_comparison(bool left_is_length) {
  // Steps over the "-l" that the caller has seen: "-l abc -eq 3" leaves "abc" as the left operand,
  // "-eq" as the word and "3" as the right.
  if (left_is_length) take_word();
  const char* left = take_word();
  const char* word = take_word();
  // As the last word of all, "-l" is an ordinary operand.
  const bool right_is_length = words_left() > 1 && accept_word(length_word);
  return {{left, left_is_length}, word, {take_word(), right_is_length}};
}

// Strings have no use for lengths. They compare the two words next to the operator, even when the
// right one is "-l".
std::strong_ordering order_strings(const comparison& test,
                                   int (*compare)(const char*, const char*)) {
  return compare(test.left.text, test.right.is_length ? length_word.data() : test.right.text) <=> 0;
}

// Room for every digit of a length, and the terminator.
using length_text = char[std::numeric_limits<size_t>::digits10 + 2];

// For a length the result points into `room`, which must live as long as the result is used.
const char* number_text(const operand& value, length_text& room) {
  if (!value.is_length) return find_int(value.text);
  snprintf(room, sizeof room, "%zu", strlen(value.text));
  return room;
}

std::strong_ordering order_integers(const comparison& test) {
  length_text left_room;
  length_text right_room;
  // One after the other, so that of two malformed operands the left is reported.
  const char* left = number_text(test.left, left_room);
  const char* right = number_text(test.right, right_room);
  return compare_integers(left, right);
}

bool are_same_file(const comparison& test) {
  if (test.has_length()) test_syntax_error(gettext("-ef does not accept -l"));
  const auto left = examine(test.left.text);
  const auto right = examine(test.right.text);
  // Inode numbers are unique only within one device, so both must agree. A name that cannot be
  // examined makes the test false, even against itself.
  return left && right && left->st_dev == right->st_dev && left->st_ino == right->st_ino;
}

timespec modification_time(const char* name) {
  // The nanoseconds of -1 sort below a real file's, which start at 0, so an existing file is newer
  // than a missing one even at the smallest second. Two missing files compare equal, and neither
  // is newer.
  constexpr timespec before_every_file = {std::numeric_limits<time_t>::min(), -1};
  const auto status = examine(name);
  return status ? status->st_mtim : before_every_file;
}

std::strong_ordering order_files(const comparison& test) {
  if (test.has_length()) test_syntax_error(gettext("%s does not accept -l"), test.word);
  return compare_times(modification_time(test.left.text), modification_time(test.right.text));
}

}  // namespace

binary_code binop(std::string_view word) {
  for (const auto& [text, code] : operator_words) {
    if (word == text) return code;
  }
  return none;
}

bool binary_operator(bool left_is_length, binary_code code) {
  // Consumed before the code is looked at, so the position ends up behind the right operand for
  // whatever operator.
  const comparison test = take_comparison(left_is_length);
  switch (code) {
    case same_text: return std::is_eq(order_strings(test, strcmp));
    case different_text: return std::is_neq(order_strings(test, strcmp));
    // Sorting follows the locale's collation, while "=" compares bytes. Different texts that
    // collate as equal are therefore neither ">" nor "<".
    case sorts_after: return std::is_gt(order_strings(test, strcoll));
    case sorts_before: return std::is_lt(order_strings(test, strcoll));
    case equal: return std::is_eq(order_integers(test));
    case greater_or_equal: return std::is_gteq(order_integers(test));
    case greater: return std::is_gt(order_integers(test));
    case less_or_equal: return std::is_lteq(order_integers(test));
    case less: return std::is_lt(order_integers(test));
    case not_equal: return std::is_neq(order_integers(test));
    case same_file: return are_same_file(test);
    case newer: return std::is_gt(order_files(test));
    case older: return std::is_lt(order_files(test));
    // Leads to abort(), as `none` breaks the caller's side of the contract.
    case none: break;
  }
  abort();
}

}  // namespace file_test
