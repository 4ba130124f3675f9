// Opening and reading a file that the load options name. Each failure prints its own message.
#pragma once

#include "firmware/uefi/files.h"

namespace boot {

struct file_name {
  static constexpr size_t max_length = 255;

  char16_t units[max_length + 1];  // Terminated.
};

// An open file or directory.
class efi_open_file {
 public:
  efi_open_file() = default;
  efi_open_file(const efi_open_file&) = delete;
  ~efi_open_file();

  // Opens the root of the volume that holds the file. A name that is the text of a device path
  // says which volume that is, and is cut down to the path on it. Any other name is a path on the
  // volume that the image came from.
  efi_status open_volume_of(file_name& name, const efi_loaded_image_protocol* image);

  efi_status open(const efi_open_file& directory, file_name name);
  efi_status get_size(uint64_t& size) const;
  efi_status read(memory_region destination) const;

 private:
  efi_status open_volume(efi_simple_file_system* file_system);
  efi_status open_named_volume(file_name& name);

  efi_file* file_ = nullptr;
};

}  // namespace boot
