// Deriving the program's full and short names from the way it was invoked.
#include "test/program_name.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace file_test {
namespace {

// A program that a wrapper script runs from its build tree lies in this folder, and may carry this
// prefix. Neither is part of the name that its user knows.
constexpr std::string_view uninstalled_folder = "/.libs/";
constexpr std::string_view uninstalled_prefix = "lt-";

}  // namespace

void name_program(char* invoked_as) {
  char* last_slash = strrchr(invoked_as, '/');
  char* short_name = last_slash ? last_slash + 1 : invoked_as;
  const bool uninstalled = std::string_view(invoked_as, short_name).ends_with(uninstalled_folder);
  if (uninstalled && std::string_view(short_name).starts_with(uninstalled_prefix)) {
    short_name += uninstalled_prefix.size();
  }
  program_invocation_name = uninstalled ? short_name : invoked_as;
  program_invocation_short_name = short_name;
}

}  // namespace file_test
