// What the file operators learn about a name.
#pragma once

#include <sys/stat.h>

#include <compare>
#include <optional>

namespace file_test {

using file_status = struct stat;

// Follows symbolic links. Why a name cannot be examined is of no interest: its test is false.
inline std::optional<file_status> examine(const char* name) {
  file_status status;
  if (stat(name, &status) != 0) return std::nullopt;
  return status;
}

inline std::strong_ordering compare_times(const timespec& left, const timespec& right) {
  if (left.tv_sec != right.tv_sec) return left.tv_sec <=> right.tv_sec;
  return left.tv_nsec <=> right.tv_nsec;
}

}  // namespace file_test
