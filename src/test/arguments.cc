// Reading the words of the expression.
#include "test/arguments.h"

#include <libintl.h>

#include "test/diagnostics.h"
#include "test/quote_slots.h"

namespace file_test {

// Consumes the expression's words through one shared position, which only moves forward here. A
// word that does not match leaves it in place.
char** expr_args = nullptr;
int expr_count = 0;
int expr_pos = 0;

bool accept_word(std::string_view word) {
  if (!word_is(0, word)) return false;
  ++expr_pos;
  return true;
}

const char* take_word() {
  if (words_left() <= 0) beyond();
  return expr_args[expr_pos++];
}

// Names the last argument, so expr_count must be at least 1.
void beyond() {
  test_syntax_error(gettext("missing argument after %s"), quote(expr_args[expr_count - 1]));
}

}  // namespace file_test
