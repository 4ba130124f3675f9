/*
 * Reads and writes whole files for the image programs, and cuts checked ranges out of those in
 * memory. Failures that it detects are thrown as a refusal with a message for the user.
 */
#include "image/files.h"

#include <fstream>
#include <sstream>

namespace boot::image {

bytes read_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) throw refusal("cannot read the file: " + error.message());

  bytes content(size);
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(content.data()), std::ssize(content))) {
    throw refusal("cannot read the file");
  }
  return content;
}

void write_file(const std::filesystem::path& path, std::span<const uint8_t> content) {
  std::ofstream file(path, std::ios::binary);
  const bool created = file.is_open();
  file.write(reinterpret_cast<const char*>(content.data()), std::ssize(content));
  // Closing flushes what is still buffered, so that a late write error shows in the test below.
  file.close();
  if (!file) {
    // Only a regular file that was opened here is removed, so a device given as the output stays.
    if (created && std::filesystem::is_regular_file(path)) std::filesystem::remove(path);
    throw refusal("cannot write " + path.string());
  }
}

std::span<const uint8_t> slice(const bytes& file, uint64_t offset, uint64_t size) {
  if (size == 0) return {};
  // The size is compared with what remains, because offset + size could wrap around and pass.
  if (offset > file.size() || size > file.size() - offset) {
    throw refusal("the file is truncated: it ends at " + hex(file.size()) + ", but should hold " +
                  hex(size) + " bytes at " + hex(offset));
  }
  return {&file[offset], size};
}

std::string hex(uint64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

}  // namespace boot::image
