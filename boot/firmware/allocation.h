// Memory from the firmware, and its owners. What is meant for the kernel leaves its owner through
// release(); everything else goes back to the firmware by itself.
#pragma once

#include <utility>

#include "firmware/system.h"

namespace boot {

efi_status efi_pool_alloc(efi_memory_type type, uint64_t size, void*& buffer);
void efi_pool_free(void* buffer);
void efi_pages_free(uint64_t size, uint64_t address);

template <typename T>
class efi_pool {
 public:
  efi_pool() = default;
  explicit efi_pool(T* allocated_by_firmware) : data_(allocated_by_firmware) {}
  efi_pool(efi_pool&& other) noexcept : data_(other.release()) {}
  ~efi_pool() { reset(); }

  efi_status allocate(efi_memory_type type, uint64_t size = sizeof(T)) {
    reset();
    void* buffer = nullptr;
    const efi_status status = efi_pool_alloc(type, size, buffer);
    if (!status.failed()) data_ = static_cast<T*>(buffer);
    return status;
  }

  void reset() {
    if (data_) efi_pool_free(release());
  }

  T* release() { return std::exchange(data_, nullptr); }
  T* get() const { return data_; }
  T* operator->() const { return data_; }
  T& operator*() const { return *data_; }
  explicit operator bool() const { return data_; }

 private:
  T* data_ = nullptr;
};

// Sizes are in bytes, and are rounded up to whole pages.
class efi_pages {
 public:
  efi_pages() = default;
  efi_pages(uint64_t address, uint64_t size) : region_{address, size} {}
  efi_pages(efi_pages&& other) noexcept : region_(other.release()) {}
  efi_pages& operator=(efi_pages&& other) noexcept;
  ~efi_pages();

  memory_region release() { return std::exchange(region_, {}); }
  uint64_t address() const { return region_.start; }
  uint64_t size() const { return region_.size; }

 private:
  memory_region region_{};
};

// Loader data whose last byte lies at or below `limit`.
efi_status efi_pages_alloc_below(uint64_t size, efi_pages& pages, uint64_t limit);

efi_status efi_pages_alloc_at(uint64_t size, efi_pages& pages, uint64_t address,
                              efi_memory_type type);

}  // namespace boot
