// The signals that end a process, while a file is being replaced.
#pragma once

#include <signal.h>

#include <array>
#include <mutex>
#include <string>

namespace zerv {

// The signals that end a process wait while an object of this class lives, so that two steps that
// belong together are never parted. SIGKILL cannot wait.
class signals_held {
 public:
  signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;
  ~signals_held();

 private:
  sigset_t before_;
};

// While an object of this class lives, SIGHUP, SIGINT and SIGTERM remove the file `path` before
// they end the process, as they would have. Where the process ignores or handles one of them
// itself, that stays so. SIGKILL cannot be made to wait for anything. One file at a time: a second
// object waits until the first is gone. Made while signals are held, right after the file, so that
// no signal finds the file there and unknown to the handler.
class removed_at_signal {
 public:
  explicit removed_at_signal(std::string path);
  removed_at_signal(const removed_at_signal&) = delete;
  removed_at_signal& operator=(const removed_at_signal&) = delete;
  ~removed_at_signal();

 private:
  static constexpr std::array<int, 3> endings = {SIGHUP, SIGINT, SIGTERM};

  std::unique_lock<std::mutex> turn_;
  std::string path_;
  std::array<struct sigaction, endings.size()> before_{};
  std::array<bool, endings.size()> installed_{};
};

}  // namespace zerv
