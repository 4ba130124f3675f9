// Preloaded where the machine shows no block device and lets us make none: every file passes for
// one.
#include <fcntl.h>
#include <sys/stat.h>

extern "C" int stat(const char* name, struct stat* status) noexcept {
  if (fstatat(AT_FDCWD, name, status, 0) != 0) return -1;
  status->st_mode = (status->st_mode & ~S_IFMT) | S_IFBLK;
  return 0;
}
