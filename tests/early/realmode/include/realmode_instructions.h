// The setup's processor layer as host tests have it. pc.cc defines its functions.
#pragma once

namespace boot::realmode::cpu {

// Where the simulated PC keeps those bytes.
void* far_bytes(far_pointer place, size_t size);

template <typename T>
T far_read(far_pointer from) {
  T value;
  __builtin_memcpy(&value, far_bytes(from, sizeof(T)), sizeof(T));
  return value;
}

template <typename T>
void far_write(far_pointer to, T value) {
  __builtin_memcpy(far_bytes(to, sizeof(T)), &value, sizeof(T));
}

}  // namespace boot::realmode::cpu
