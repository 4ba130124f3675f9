// Evaluating the unary operators.
#include "test/unary_operators.h"

#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "test/arguments.h"
#include "test/diagnostics.h"
#include "test/file_status.h"
#include "test/integers.h"
#include "test/quote_slots.h"

namespace file_test {
namespace {

bool has_type(const char* name, mode_t type) {
  const auto status = examine(name);
  return status && (status->st_mode & S_IFMT) == type;
}

bool has_mode_bit(const char* name, mode_t bit) {
  const auto status = examine(name);
  return status && (status->st_mode & bit) != 0;
}

bool is_symbolic_link(const char* name) {
  char first_byte;
  return readlink(name, &first_byte, sizeof first_byte) >= 0;
}

bool has_content(const char* name) {
  const auto status = examine(name);
  return status && status->st_size > 0;
}

bool modified_since_read(const char* name) {
  const auto status = examine(name);
  return status && std::is_gt(compare_times(status->st_mtim, status->st_atim));
}

// Where asking for an ID can fail, only errno tells the failure from the ID -1.
template <typename Id>
bool belongs_to(const char* name, Id file_status::*holder, Id (*effective_id)()) {
  const auto status = examine(name);
  if (!status) return false;
  errno = 0;
  const Id id = effective_id();
  const bool failed = id == static_cast<Id>(-1) && errno != 0;
  return !failed && id == (*status).*holder;
}

bool may_access(const char* name, int mode) { return euidaccess(name, mode) == 0; }

bool is_terminal(const char* operand) {
  constexpr int decimal = 10;
  const char* number = find_int(operand);
  errno = 0;
  const long descriptor = strtol(number, nullptr, decimal);
  return errno != ERANGE && descriptor >= 0 && descriptor <= INT_MAX &&
         isatty(static_cast<int>(descriptor));
}

}  // namespace

// Each case takes the operand itself, so an unknown operator is reported before a missing operand.
bool unary_operator() {
  const char* word = take_word();
  switch (word[1]) {
    case 'e': return examine(take_word()).has_value();
    case 'f': return has_type(take_word(), S_IFREG);
    case 'd': return has_type(take_word(), S_IFDIR);
    case 'b': return has_type(take_word(), S_IFBLK);
    case 'c': return has_type(take_word(), S_IFCHR);
    case 'p': return has_type(take_word(), S_IFIFO);
    case 'S': return has_type(take_word(), S_IFSOCK);
    case 'h':
    case 'L': return is_symbolic_link(take_word());
    case 'g': return has_mode_bit(take_word(), S_ISGID);
    case 'k': return has_mode_bit(take_word(), S_ISVTX);
    case 'u': return has_mode_bit(take_word(), S_ISUID);
    case 's': return has_content(take_word());
    case 'N': return modified_since_read(take_word());
    case 'G': return belongs_to(take_word(), &file_status::st_gid, getegid);
    case 'O': return belongs_to(take_word(), &file_status::st_uid, geteuid);
    case 'r': return may_access(take_word(), R_OK);
    case 'w': return may_access(take_word(), W_OK);
    case 'x': return may_access(take_word(), X_OK);
    case 't': return is_terminal(take_word());
    case 'n': return *take_word() != '\0';
    case 'z': return *take_word() == '\0';
    default: test_syntax_error(gettext("%s: unary operator expected"), quote(word));
  }
}

}  // namespace file_test
