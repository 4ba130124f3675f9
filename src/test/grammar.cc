// The rules by argument count, and the general grammar behind them:
//
//   or_expression  = and_expression { "-o" and_expression }
//   and_expression = term { "-a" term }
//   term           = { "!" } primary
//   primary        = "(" group ")" | binary test | unary test | string
//
// Nothing short-circuits: a term is parsed by evaluating it, and a malformed one is always
// reported.
#include "test/grammar.h"

#include <libintl.h>

#include <cassert>

#include "test/arguments.h"
#include "test/binary_operators.h"
#include "test/diagnostics.h"
#include "test/quote_slots.h"
#include "test/stack.h"
#include "test/unary_operators.h"

namespace file_test {
namespace {

// The most words that a rule by count covers.
constexpr int longest_fixed_rule = 4;

// Every open group takes stack: a few frames for itself, and what the test inside it needs, or the
// message that rejects it. Translating and quoting that message takes up to 6 KiB when the catalog
// is converted to the locale's character set. Groups nest as deep as the stack that is left allows,
// and never deeper than this.
constexpr int deepest_nesting = 1024;
constexpr size_t stack_for_a_group = 8192;
int open_groups = 0;

bool is_dash_word(const char* word) { return word[0] == '-' && word[1] != '\0' && word[2] == '\0'; }

bool one_argument() { return *take_word() != '\0'; }

// The binary operator `ahead` places on, provided that a right operand follows it.
binary_code operator_at(int ahead) {
  return ahead + 1 < words_left() ? binop(peek(ahead)) : binary_code::none;
}

bool or_expression();

// How many words to evaluate for the group that has just been opened. Only a short group is
// measured; the general grammar finds the end of a longer one by itself.
int group_length() {
  for (int length = 1; length <= longest_fixed_rule; ++length) {
    if (word_is(length, ")")) return length;
  }
  return words_left();
}

// Whether the rule for the `count` words from `ahead` on has a reading, rather than reporting a
// missing argument or a missing binary operator. It mirrors the rules below, less the readings
// that need a ")" among these words: the group was measured up to its first ")".
bool has_reading(int ahead, int count) {
  switch (count) {
    case 2: return word_is(ahead, "!") || is_dash_word(peek(ahead));
    case 3:
      if (operator_at(ahead + 1) != binary_code::none) return true;
      if (word_is(ahead, "!")) return has_reading(ahead + 1, 2);
      return word_is(ahead + 1, "-a") || word_is(ahead + 1, "-o");
    case 4: return !word_is(ahead, "!") || has_reading(ahead + 1, 3);
    default: return true;
  }
}

// In "( ( a ) -o b )" or "( ! ( a ) )" the first ")" belongs to an inner group, and the rule for
// the words before it has no reading. The general grammar then finds the group's own end.
bool holds_inner_group(int length) {
  return (word_is(0, "(") || word_is(0, "!")) && !has_reading(0, length);
}

void close_group() {
  if (accept_word(")")) return;
  if (words_left() == 0) test_syntax_error(gettext("%s expected"), quote(")"));
  test_syntax_error(gettext("%s expected, found %s"), quote(")"),
                    quotearg_n_options(1, peek(), locale_quote_options));
}

bool group() {
  if (words_left() == 0) beyond();
  if (++open_groups > deepest_nesting || stack_room() < stack_for_a_group) {
    test_syntax_error(gettext("expression nested too deeply"));
  }
  const int length = group_length();
  const bool value = holds_inner_group(length) ? or_expression() : posixtest(length);
  close_group();
  --open_groups;
  return value;
}

bool primary() {
  if (words_left() == 0) beyond();
  if (accept_word("(")) return group();
  if (word_is(0, length_word)) {
    if (const auto code = operator_at(2); code != binary_code::none) {
      return binary_operator(true, code);
    }
  }
  if (const auto code = operator_at(1); code != binary_code::none) {
    return binary_operator(false, code);
  }
  return is_dash_word(peek()) ? unary_operator() : one_argument();
}

bool term() {
  bool negated = false;
  while (accept_word("!")) negated = !negated;
  return primary() != negated;
}

bool and_expression() {
  bool value = true;
  do {
    value &= term();
  } while (accept_word("-a"));
  return value;
}

bool or_expression() {
  bool value = false;
  do {
    value |= and_expression();
  } while (accept_word("-o"));
  return value;
}

// Applies `rule` between two parentheses that the caller has seen.
bool parenthesised(bool (*rule)()) {
  take_word();
  const bool value = rule();
  take_word();
  return value;
}

bool two_arguments() {
  if (accept_word("!")) return !one_argument();
  if (is_dash_word(peek())) return unary_operator();
  beyond();
}

bool three_arguments() {
  if (const auto code = operator_at(1); code != binary_code::none) {
    return binary_operator(false, code);
  }
  if (accept_word("!")) return !two_arguments();
  if (word_is(0, "(") && word_is(2, ")")) return parenthesised(one_argument);
  if (word_is(1, "-a") || word_is(1, "-o")) return or_expression();
  test_syntax_error(gettext("%s: binary operator expected"), quote(peek(1)));
}

bool four_arguments() {
  if (accept_word("!")) return !three_arguments();
  if (word_is(0, "(") && word_is(3, ")")) return parenthesised(two_arguments);
  return or_expression();
}

}  // namespace

bool posixtest(int nargs) {
  assert(0 < nargs);
  switch (nargs) {
    case 1: return one_argument();
    case 2: return two_arguments();
    case 3: return three_arguments();
    case 4: return four_arguments();
    default: return or_expression();
  }
}

}  // namespace file_test
