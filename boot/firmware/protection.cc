#include "firmware/protection.h"

#include <algorithm>
#include <array>

#include "core/cpu.h"
#include "firmware/console.h"
#include "firmware/system.h"
#include "firmware/uefi/memory.h"

namespace boot {
namespace {

efi_memory_attribute_protocol* efi_memory_attribute;
efi_dxe_services_table* efi_dxe_services;

// What the attribute protocol was asked to make read-only, which a failure may have done in part:
// the kernel's two text ranges and the switch code. A range left out would stay read-only when its
// pages go back to the firmware, so a fourth halts the boot instead.
std::array<memory_region, 3> read_only_ranges;

memory_region pages_of(memory_region range) {
  const uint64_t start = align_down(range.start, page_size);
  return {start, align_up(range.end(), page_size) - start};
}

// Read-only first: strict firmware refuses memory that is both writable and executable.
efi_status protect_through_attributes(memory_region pages) {
  using protocol = efi_memory_attribute_protocol;
  const auto unused =
      std::ranges::find_if(read_only_ranges, [](auto& range) { return !range.size; });
  if (unused == read_only_ranges.end()) cpu::halt_forever();
  *unused = pages;
  efi_status status = efi_call(efi_memory_attribute, &protocol::set_memory_attributes, pages.start,
                               pages.size, efi_memory::read_only);
  if (status.failed()) {
    efi_con_printf(LEVEL_WARNING "WARNING: Failed to set EFI_MEMORY_RO attribute\n");
    return status;
  }
  status = efi_call(efi_memory_attribute, &protocol::clear_memory_attributes, pages.start,
                    pages.size, efi_memory::execute_protected);
  if (status.failed()) {
    efi_con_printf(LEVEL_WARNING "WARNING: Failed to clear EFI_MEMORY_XP attribute\n");
  }
  return status;
}

// Writable, and not executable, as strict firmware hands out what it allocates. Executable first
// would make the range writable and executable for a moment.
efi_status unprotect_through_attributes(memory_region pages) {
  using protocol = efi_memory_attribute_protocol;
  if (auto status = efi_call(efi_memory_attribute, &protocol::set_memory_attributes, pages.start,
                             pages.size, efi_memory::execute_protected);
      status.failed()) {
    return status;
  }
  return efi_call(efi_memory_attribute, &protocol::clear_memory_attributes, pages.start, pages.size,
                  efi_memory::read_only);
}

bool is_protected_ram(const efi_gcd_memory_space& space) {
  return (space.type == efi_gcd_memory_type::system_memory ||
          space.type == efi_gcd_memory_type::more_reliable) &&
         (space.attributes & (efi_memory::read_only | efi_memory::execute_protected));
}

void unprotect_through_dxe(memory_region range) {
  using services = efi_dxe_services_table;
  const memory_region pages = pages_of(range);
  for (uint64_t next = range.start; next < range.end();) {
    efi_gcd_memory_space space{};
    if (efi_call(efi_dxe_services, &services::get_memory_space_descriptor, next, &space).failed()) {
      return;
    }
    next = space.base + space.length;
    if (!is_protected_ram(space)) continue;

    const uint64_t low = std::max(space.base, pages.start);
    const uint64_t high = std::min(next, pages.end());
    const efi_status status = efi_call(efi_dxe_services, &services::set_memory_space_attributes,
                                       low, high - low, efi_memory::write_back);
    if (status.failed()) {
      efi_con_printf(LEVEL_WARNING "WARNING: Unable to unprotect memory range [%08lx,%08lx]: %lx\n",
                     low, high, status.code());
      return;
    }
  }
}

}  // namespace

void efi_protection_find_services() {
  using services = efi_dxe_services_table;
  efi_dxe_services = static_cast<services*>(efi_find_config_table(services::guid));
  if (efi_dxe_services &&
      efi_get(efi_dxe_services, &services::header).signature != services::signature) {
    efi_con_printf(LEVEL_WARNING "WARNING: Ignoring DXE services table: invalid signature\n");
    efi_dxe_services = nullptr;
  }
  efi_locate_protocol(efi_memory_attribute);
}

efi_status efi_memory_range_protect(uint64_t start, uint64_t size) {
  // A kernel may have just one range of code, and the firmware refuses an empty one.
  if (size == 0) return efi_status::success;
  if (efi_memory_attribute) return protect_through_attributes(pages_of({start, size}));
  if (efi_dxe_services) unprotect_through_dxe({start, size});
  return efi_status::success;
}

bool efi_memory_range_release(memory_region pages) {
  for (memory_region& range : read_only_ranges) {
    const bool inside = range.size && range.start >= pages.start && range.end() <= pages.end();
    if (!inside) continue;
    if (unprotect_through_attributes(range).failed()) return false;
    range = {};
  }
  return true;
}

}  // namespace boot
