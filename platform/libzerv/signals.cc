// A handler may call only async-signal-safe functions: it finds the path prepared beforehand, and
// unlink(), sigaction() and raise() are all it needs.
#include "signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace zerv {
namespace {

std::mutex one_file_at_a_time;
// The path of the file that a signal removes, while there is one.
std::atomic<const char*> doomed_path = nullptr;
static_assert(std::atomic<const char*>::is_always_lock_free);

void remove_and_end(int number) {
  if (const char* path = doomed_path.load()) unlink(path);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigaction(number, &default_action, nullptr);
  // The signal waits until the handler returns, and then ends the process.
  raise(number);
}

}  // namespace

signals_held::signals_held() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before_);
}

signals_held::~signals_held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

removed_at_signal::removed_at_signal(std::string path)
    : turn_(one_file_at_a_time), path_(std::move(path)) {
  doomed_path = path_.c_str();
  struct sigaction removal = {};
  removal.sa_handler = remove_and_end;
  sigemptyset(&removal.sa_mask);
  for (const int number : endings) sigaddset(&removal.sa_mask, number);
  for (size_t index = 0; index < endings.size(); ++index) {
    struct sigaction& before = before_[index];
    if (sigaction(endings[index], nullptr, &before) != 0) continue;
    if ((before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL) continue;
    installed_[index] = sigaction(endings[index], &removal, nullptr) == 0;
  }
}

removed_at_signal::~removed_at_signal() {
  // A signal from here on finds no path, and only ends the process.
  doomed_path = nullptr;
  for (size_t index = 0; index < endings.size(); ++index) {
    if (installed_[index]) sigaction(endings[index], &before_[index], nullptr);
  }
}

}  // namespace zerv
