// The command's exit statuses.
#pragma once

namespace file_test {

constexpr int status_true = 0;
constexpr int status_false = 1;
constexpr int status_error = 2;

}  // namespace file_test
