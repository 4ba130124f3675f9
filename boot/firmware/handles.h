// All handles that have a protocol, in the firmware's order.
#pragma once

#include "firmware/allocation.h"

namespace boot {

class efi_handles {
 public:
  struct iterator {
    uint64_t address;

    efi_handle operator*() const { return efi_load<efi_handle>(address); }
    void operator++() { address += efi_word_size(); }
    bool operator==(const iterator&) const = default;
  };

  // When the search fails, the list is empty and status() says why.
  explicit efi_handles(const efi_guid& protocol) {
    status_ = efi_call(boot_services(), &efi_boot_services::locate_handle_buffer,
                       efi_locate_search::by_protocol, &protocol, nullptr, &count_, &buffer_);
    if (status_.failed()) count_ = 0;
  }
  efi_handles(const efi_handles&) = delete;
  ~efi_handles() {
    if (buffer_) efi_pool_free(buffer_);
  }

  efi_status status() const { return status_; }
  iterator begin() const { return {address_of(buffer_)}; }
  iterator end() const { return {address_of(buffer_) + count_ * efi_word_size()}; }

 private:
  void* buffer_ = nullptr;
  efi_uintn count_;
  efi_status status_;
};

}  // namespace boot
