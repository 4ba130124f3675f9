// The boot heap: an arena inside the image whose space comes back when every block has been freed.
#pragma once

#include "core/address.h"

namespace boot {

inline constexpr uint64_t boot_heap_size = 192 * kib;

// Puts the heap on its area, unless that has been done.
void boot_heap_place();
uint64_t boot_heap_area_address();

// Blocks are aligned to 8 bytes. After one request has been refused, all are until the heap is
// empty again.
void* boot_heap_alloc(int32_t size);
void boot_heap_free(void* block);

// Owns a block of `count` objects. It is false when the heap had no room.
template <typename T>
class heap_block {
 public:
  explicit heap_block(int32_t count)
      : data_(static_cast<T*>(boot_heap_alloc(count * int32_t{sizeof(T)}))) {}
  heap_block(const heap_block&) = delete;
  heap_block& operator=(const heap_block&) = delete;
  ~heap_block() {
    if (data_) boot_heap_free(data_);
  }

  explicit operator bool() const { return data_; }
  T* get() const { return data_; }

 private:
  T* data_;
};

}  // namespace boot
