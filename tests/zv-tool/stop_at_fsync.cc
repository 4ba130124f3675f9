// Preloaded into the tool: stops the process at its first fsync(), the moment at which a new silo
// has been written and has not yet taken the old one's place.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <utility>

extern "C" int fsync(int descriptor) {
  static bool stopped = false;
  if (!std::exchange(stopped, true)) raise(SIGSTOP);
  static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return next(descriptor);
}
