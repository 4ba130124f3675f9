// Preloaded into the tool: stops the process at its first fsync(), the moment at which a new silo
// has been written and has not yet taken the old one's place.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>

extern "C" int fsync(int descriptor) {
  raise(SIGSTOP);
  static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return next(descriptor);
}
