// Files in memory, for the two host programs that build the image.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace boot::image {

using bytes = std::vector<uint8_t>;

// Ends the program with this message and a failing status.
struct refusal : std::runtime_error {
  using runtime_error::runtime_error;
};

bytes read_file(const std::filesystem::path& path);

// Leaves no file behind when it fails.
void write_file(const std::filesystem::path& path, std::span<const uint8_t> content);

// Refuses a range that the file does not hold.
std::span<const uint8_t> slice(const bytes& file, uint64_t offset, uint64_t size);

template <typename T>
std::vector<T> read_array(const bytes& file, uint64_t offset, uint64_t count) {
  const auto source = slice(file, offset, count * sizeof(T));
  std::vector<T> values(count);
  if (count) std::memcpy(values.data(), source.data(), source.size());
  return values;
}

template <typename T>
T read_value(const bytes& file, uint64_t offset) {
  return read_array<T>(file, offset, 1).front();
}

// Grows the file when the value lies beyond its end.
template <typename T>
void write_value(bytes& file, uint64_t offset, const T& value) {
  if (file.size() < offset + sizeof(value)) file.resize(offset + sizeof(value));
  std::memcpy(&file[offset], &value, sizeof(value));
}

std::string hex(uint64_t value);

}  // namespace boot::image
