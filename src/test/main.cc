// The file-test command: evaluates its arguments as an expression and answers by its exit status.
// It has no options, because any word may be an operand.
#include <libintl.h>

#include <clocale>
#include <cstdlib>

#include "test/arguments.h"
#include "test/diagnostics.h"
#include "test/exit_status.h"
#include "test/grammar.h"
#include "test/program_name.h"
#include "test/quote_slots.h"
#include "test/streams.h"

namespace file_test {
namespace {

constexpr char message_domain[] = "mendrix";
constexpr char catalog_directory[] = "/usr/share/locale";

void adopt_user_locale() {
  setlocale(LC_ALL, "");
  bindtextdomain(message_domain, catalog_directory);
  textdomain(message_domain);
}

bool evaluate(int argc, char** argv) {
  expr_args = argv;
  expr_count = argc;
  expr_pos = 1;
  if (words_left() <= 0) return false;
  const bool value = posixtest(words_left());
  if (words_left() != 0) test_syntax_error(gettext("extra argument %s"), quote(peek()));
  return value;
}

}  // namespace
}  // namespace file_test

int main(int argc, char** argv) {
  using namespace file_test;
  if (argc > 0) name_program(argv[0]);
  adopt_user_locale();
  fatal_status = status_error;
  atexit(close_stdout);
  return evaluate(argc, argv) ? status_true : status_false;
}
