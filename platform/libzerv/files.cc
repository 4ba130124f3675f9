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
#include "signals.h"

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

// Owns a descriptor, which may be -1.
class file_descriptor {
 public:
  explicit file_descriptor(int number) : number_(number) {}
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  ~file_descriptor() {
    if (number_ >= 0) close(number_);
  }

  int number() const { return number_; }

 private:
  int number_;
};

class open_file {
 public:
  open_file(const std::string& path, int flags)
      : path_(path), descriptor_(open(path.c_str(), O_RDONLY | O_CLOEXEC | flags)) {
    if (descriptor() < 0) fail_with_errno("open", path_);
  }

  int descriptor() const { return descriptor_.number(); }

  struct stat status() const {
    struct stat result;
    if (fstat(descriptor(), &result) != 0) fail_with_errno("examine", path_);
    return result;
  }

 private:
  std::string path_;
  file_descriptor descriptor_;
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

namespace {

void write_all(int descriptor, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t count = write(descriptor, bytes.data(), bytes.size());
    if (count >= 0) {
      bytes.remove_prefix(count);
    } else if (errno != EINTR) {
      fail_with_errno("write", path);
    }
  }
}

// Tries free names beside `path` until `claim` takes one, which it returns. `claim` fails with
// EEXIST where the name is taken. Any other failure names the folder: the spare name means nothing
// to the user.
template <typename Claim>
std::string claim_spare_name(const std::string& path, Claim claim) {
  constexpr int most_names_taken = 100;
  for (int attempt = 0;; ++attempt) {
    // As long as the suffix of GLib's temporary names, so that a name that took one takes this.
    g_autofree char* suffix = g_strdup_printf(".%06x", g_random_int_range(0, 1 << 24));
    std::string spare = path + suffix;
    if (claim(spare)) return spare;
    if (errno != EEXIST || attempt == most_names_taken) {
      g_autofree char* folder = g_path_get_dirname(path.c_str());
      fail_with_errno("create a file in", folder);
    }
  }
}

// An unnamed file is linked by the name that /proc gives its descriptor.
constexpr char descriptor_names[] = "/proc/self/fd/";

// Gives the unnamed file `descriptor` the name `path`, in place of any file of that name. A link
// cannot replace a file, so the new one is linked under a free name first and then renamed.
void name_unnamed_file(int descriptor, const std::string& path) {
  const std::string own_name = descriptor_names + std::to_string(descriptor);
  const signals_held held;  // Else a signal between the two steps would leave the spare name.
  const std::string spare = claim_spare_name(path, [&](const std::string& name) {
    return linkat(AT_FDCWD, own_name.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
  if (rename(spare.c_str(), path.c_str()) != 0) {
    const int number = errno;
    unlink(spare.c_str());
    errno = number;
    fail_with_errno("replace", path);
  }
}

// The new contents are written into a file without a name, which gets its name only when it is
// complete: the old file stays as it was, and a process that is interrupted or killed on the way
// leaves nothing behind. False when the file system cannot make unnamed files, or /proc is missing.
bool replace_by_unnamed_file(const std::string& path, std::string_view bytes, int mode,
                             bool must_reach_disk) {
  if (access(descriptor_names, F_OK) != 0) return false;
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  const int descriptor = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (descriptor < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR) return false;
    fail_with_errno("create a file in", folder);
  }
  const file_descriptor owner(descriptor);
  write_all(descriptor, bytes, path);
  if (must_reach_disk && fsync(descriptor) != 0) fail_with_errno("write", path);
  name_unnamed_file(descriptor, path);
  return true;
}

// A file under a spare name beside the one that it replaces, which is gone again unless it took
// that one's place: also when a signal ends the process, except SIGKILL.
class named_spare_file {
 public:
  named_spare_file(const std::string& path, int mode) {
    const signals_held held;  // Else a signal right after the file is made would leave it.
    name_ = claim_spare_name(path, [&](const std::string& name) {
      descriptor_.emplace(open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
      return descriptor_->number() >= 0;
    });
    removal_.emplace(name_);
  }
  named_spare_file(const named_spare_file&) = delete;
  named_spare_file& operator=(const named_spare_file&) = delete;
  ~named_spare_file() {
    if (removal_) unlink(name_.c_str());
  }

  int descriptor() const { return descriptor_->number(); }

  void take_place_of(const std::string& path) {
    const signals_held held;  // A signal that finds the rename done must not remove the name.
    if (rename(name_.c_str(), path.c_str()) != 0) fail_with_errno("replace", path);
    removal_.reset();
  }

 private:
  std::string name_;
  std::optional<file_descriptor> descriptor_;
  std::optional<removed_at_signal> removal_;
};

// Where the folder cannot hold an unnamed file, the new contents go into a named one, which the
// signals that end a process remove first.
void replace_by_named_file(const std::string& path, std::string_view bytes, int mode,
                           bool must_reach_disk) {
  named_spare_file spare(path, mode);
  write_all(spare.descriptor(), bytes, path);
  if (must_reach_disk && fsync(spare.descriptor()) != 0) fail_with_errno("write", path);
  spare.take_place_of(path);
}

}  // namespace

void replace_file(const std::string& path, std::string_view bytes) {
  int mode = DEFFILEMODE;
  bool replaces_contents = false;
  if (struct stat status; stat(path.c_str(), &status) == 0) {
    // The rename would take the place of a device as readily as that of a file.
    require_regular(status, path);
    mode = status.st_mode & ACCESSPERMS;
    replaces_contents = status.st_size > 0;
  }
  // Contents that take the place of others reach the disk before their name does, so that a crash
  // of the system cannot leave an empty file where the old one was.
  const std::string target = resolved_path(path);
  if (!replace_by_unnamed_file(target, bytes, mode, replaces_contents)) {
    replace_by_named_file(target, bytes, mode, replaces_contents);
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
