// Instruction bytes, written and shown in hexadecimal.
#pragma once

#include <cstdint>
#include <iomanip>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace boot {

using bytes = std::vector<uint8_t>;

// The result has no spare room, so ASan sees a read beyond its end.
inline bytes from_hex(const std::string& text) {
  std::istringstream stream(text);
  bytes result;
  for (unsigned byte; stream >> std::hex >> byte;) result.push_back(byte);
  result.shrink_to_fit();
  return result;
}

inline std::string to_hex(std::span<const uint8_t> data) {
  std::ostringstream stream;
  for (unsigned byte : data) stream << std::hex << std::setw(2) << std::setfill('0') << byte << ' ';
  return stream.str();
}

}  // namespace boot
