#include "firmware/allocation.h"

#include <algorithm>

namespace boot {
namespace {

efi_status allocate_pages(efi_allocate_type how, efi_memory_type type, uint64_t size,
                          uint64_t address, efi_pages& pages) {
  const efi_status status = efi_call(boot_services(), &efi_boot_services::allocate_pages, how, type,
                                     divide_up(size, page_size), &address);
  if (!status.failed()) pages = efi_pages(address, size);
  return status;
}

}  // namespace

void efi_pages_free(uint64_t size, uint64_t address) {
  if (size == 0) return;
  efi_call(boot_services(), &efi_boot_services::free_pages, address, divide_up(size, page_size));
}

efi_status efi_pool_alloc(efi_memory_type type, uint64_t size, void*& buffer) {
  return efi_call(boot_services(), &efi_boot_services::allocate_pool, type, size, &buffer);
}

void efi_pool_free(void* buffer) {
  efi_call(boot_services(), &efi_boot_services::free_pool, buffer);
}

efi_pages& efi_pages::operator=(efi_pages&& other) noexcept {
  const memory_region replaced = std::exchange(region_, other.release());
  efi_pages_free(replaced.size, replaced.start);
  return *this;
}

efi_pages::~efi_pages() { efi_pages_free(size(), address()); }

efi_status efi_pages_alloc_below(uint64_t size, efi_pages& pages, uint64_t limit) {
  limit = std::min(limit, efi_highest_address());
  const uint64_t last_byte = align_down(limit + 1, page_size) - 1;
  return allocate_pages(efi_allocate_type::max_address, efi_memory_type::loader_data, size,
                        last_byte, pages);
}

efi_status efi_pages_alloc_at(uint64_t size, efi_pages& pages, uint64_t address,
                              efi_memory_type type) {
  return allocate_pages(efi_allocate_type::address, type, size, address, pages);
}

}  // namespace boot
