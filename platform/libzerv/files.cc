// The library's dealings with the file system.
#include "files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "failure.h"

namespace zerv {
namespace {

[[noreturn]] void fail_with_errno(const char* action, const std::string& path) {
  const int number = errno;
  throw failure(g_file_error_from_errno(number),
                std::string("Cannot ") + action + " " + path + ": " + g_strerror(number));
}

void require_regular(const struct stat& status, const std::string& path) {
  if (!S_ISREG(status.st_mode)) {
    throw failure(G_IO_ERROR_NOT_REGULAR_FILE, path + ": not a regular file");
  }
}

file_stamp stamp_from(const struct stat& status) {
  return {{status.st_dev, status.st_ino},
          status.st_size,
          status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec};
}

class open_file {
 public:
  open_file(const std::string& path, int flags)
      : path_(path), descriptor_(open(path.c_str(), O_RDONLY | O_CLOEXEC | flags)) {
    if (descriptor_ < 0) fail_with_errno("open", path_);
  }
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
  ~open_file() { close(descriptor_); }

  int descriptor() const { return descriptor_; }

  struct stat status() const {
    struct stat result;
    if (fstat(descriptor_, &result) != 0) fail_with_errno("examine", path_);
    return result;
  }

 private:
  std::string path_;
  int descriptor_;
};

}  // namespace

std::string local_path(GFile* file) {
  const char* path = g_file_peek_path(file);
  if (!path) throw failure(G_IO_ERROR_NOT_SUPPORTED, "Not the name of a local file");
  return path;
}

std::string resolved_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved.string();
}

std::optional<file_stamp> stamp_of(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return stamp_from(status);
}

file_contents read_file(const std::string& path) {
  const open_file file(path, 0);
  const file_stamp stamp = stamp_from(file.status());
  file_contents contents{.bytes = {}, .identity = stamp.identity};
  contents.bytes.reserve(stamp.size);
  std::array<char, 65536> buffer;
  while (const ssize_t count = read(file.descriptor(), buffer.data(), buffer.size())) {
    if (count > 0) {
      contents.bytes.append(buffer.data(), count);
    } else if (errno != EINTR) {
      fail_with_errno("read", path);
    }
  }
  return contents;
}

void replace_file(const std::string& path, std::string_view bytes) {
  int mode = DEFFILEMODE;
  if (struct stat status; stat(path.c_str(), &status) == 0) {
    // The rename would take the place of a device as readily as that of a file.
    require_regular(status, path);
    mode = status.st_mode & ACCESSPERMS;
  }
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents_full(resolved_path(path).c_str(), bytes.data(), bytes.size(),
                                G_FILE_SET_CONTENTS_CONSISTENT, mode, &error)) {
    throw failure(*error);
  }
}

mapped_file::mapped_file(const std::string& path) {
  const open_file file(path, O_NONBLOCK);  // Opening a pipe would wait for a writer.
  const struct stat status = file.status();
  require_regular(status, path);
  stamp_ = stamp_from(status);
  if (stamp_.size == 0) return;

  // Loading reads every page, and one call for all is cheaper than a fault for each.
  const void* start =
      mmap(nullptr, stamp_.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.descriptor(), 0);
  if (start == MAP_FAILED) fail_with_errno("map", path);
  bytes_ = {static_cast<const char*>(start), static_cast<size_t>(stamp_.size)};
}

mapped_file::~mapped_file() {
  if (!bytes_.empty()) munmap(const_cast<char*>(bytes_.data()), bytes_.size());
}

}  // namespace zerv
