// Reading, mapping and replacing files. Failures are thrown and name the file.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace zerv {

// The same under every name of a file.
struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const file_identity&) const = default;
};

struct file_stamp {
  file_identity identity;
  off_t size = 0;
  time_t modified_seconds = 0;
  long modified_nanoseconds = 0;
  bool operator==(const file_stamp&) const = default;
};

struct file_contents {
  std::string bytes;
  file_identity identity;
};

std::string local_path(GFile* file);
// Where `path` leads through symbolic links; `path` itself when nothing is there.
std::string resolved_path(const std::string& path);
std::optional<file_stamp> stamp_of(const std::string& path);

// Also reads pipes.
file_contents read_file(const std::string& path);
// Whatever happens, the file has either its old or its new contents.
void replace_file(const std::string& path, std::string_view bytes);

// A regular file, mapped for reading.
class mapped_file {
 public:
  explicit mapped_file(const std::string& path);
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;
  ~mapped_file();

  std::string_view bytes() const { return bytes_; }
  const file_stamp& stamp() const { return stamp_; }

 private:
  std::string_view bytes_;
  file_stamp stamp_;
};

}  // namespace zerv
