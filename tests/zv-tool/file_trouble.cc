// Preloaded into the tool: the troubles that $FILE_TROUBLE names, separated by blanks.
//   no-unnamed-files       the file system cannot make unnamed files, as a FUSE file system cannot
//   terminate-at-create    SIGTERM arrives as soon as a new named file exists
//   terminate-at-rename    SIGTERM arrives just before a file takes another's place
//   fail-rename            that fails
//   fail-link              a link to an unnamed file fails, as where the file system allows none
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <string>

namespace {

bool trouble(const char* name) {
  const char* troubles = std::getenv("FILE_TROUBLE");
  return troubles && (" " + std::string(troubles) + " ").find(" " + std::string(name) + " ") !=
                         std::string::npos;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  if ((flags & O_TMPFILE) == O_TMPFILE && trouble("no-unnamed-files")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  static const auto real_open = next<int (*)(const char*, int, ...)>("open");
  const int descriptor = real_open(path, flags, mode);
  if (descriptor >= 0 && (flags & O_EXCL) && trouble("terminate-at-create")) raise(SIGTERM);
  return descriptor;
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  if (trouble("fail-link")) {
    errno = EPERM;
    return -1;
  }
  static const auto real_linkat = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return real_linkat(from_folder, from, to_folder, to, flags);
}

extern "C" int rename(const char* from, const char* to) {
  if (trouble("fail-rename")) {
    errno = EIO;
    return -1;
  }
  if (trouble("terminate-at-rename")) raise(SIGTERM);
  static const auto real_rename = next<int (*)(const char*, const char*)>("rename");
  return real_rename(from, to);
}
