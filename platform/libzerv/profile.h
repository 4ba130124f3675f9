// The timings that a silo reports.
#pragma once

#include <chrono>
#include <string>

namespace zerv {

class stopwatch {
 public:
  double milliseconds() const {
    return std::chrono::duration<double, std::milli>(clock::now() - start_).count();
  }

 private:
  using clock = std::chrono::steady_clock;
  clock::time_point start_ = clock::now();
};

class profile {
 public:
  // `flags` and `category` are ZV_PROFILE_ bits.
  void set_flags(unsigned flags) { flags_ = flags; }
  void record(unsigned category, const stopwatch& watch, const std::string& what);

  const std::string& text() const { return text_; }

 private:
  unsigned flags_ = 0;
  std::string text_;
};

}  // namespace zerv
