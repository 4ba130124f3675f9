#include "firmware/placement.h"

#include "core/char_class.h"
#include "core/entropy.h"
#include "core/payload.h"
#include "core/record.h"
#include "core/text.h"
#include "firmware/console.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/options.h"
#include "firmware/protection.h"
#include "firmware/random_slot.h"
#include "firmware/seed.h"

namespace boot {
namespace {

// These options take memory away from the kernel, and the firmware's map knows nothing of that.
constexpr char efi_kaslr_blocker_options[][11] = {"mem=", "memmap=", "hugepages="};

bool begins_a_word(const char* line, const char* text) {
  for (const char* found = strstr(line, text); found; found = strstr(found + 1, text)) {
    if (found == line || is_blank(found[-1])) return true;
  }
  return false;
}

const char* efi_kaslr_blocker_find(const char* command_line) {
  if (!command_line) return nullptr;
  for (const char* option : efi_kaslr_blocker_options) {
    if (begins_a_word(command_line, option)) return option;
  }
  return nullptr;
}

bool is_early_ami_firmware() {
  constexpr uint32_t uefi_2_0 = 0x20000;
  return efi_get(efi_system_table, &efi_system::header).revision <= uefi_2_0 &&
         efi_vendor_is(u"American Megatrends");
}

bool may_randomise_physically(const boot_record& record) {
  if (is_early_ami_firmware()) {
    efi_con_printf(LEVEL_DEBUG
                   "DEBUG: AMI firmware v2.0 or older detected - disabling physical KASLR\n");
    return false;
  }
  const char* efi_kaslr_blocker = efi_kaslr_blocker_find(at<char>(command_line_address(record)));
  if (efi_kaslr_blocker) {
    efi_con_printf(LEVEL_INFO "%s detected on the kernel command line - disabling physical KASLR\n",
                   efi_kaslr_blocker);
  }
  return !efi_kaslr_blocker;
}

uint64_t random_virtual_base(uint32_t seed) {
  const uint64_t room = kernel_mapping_area_size - kernel_physical_link_address - unpacked_min_size;
  return kernel_physical_link_address + align_down(high_half(room * seed), kernel_alignment);
}

void efi_unpack_error_report(const char* message) {
  efi_con_printf(LEVEL_WARNING "WARNING: Decompression failed: %s\n", message);
}

}  // namespace

kernel_placement efi_kernel_placement_choose(boot_record& record) {
  if (efi_options().efi_nokaslr) {
    return {.slot_seed = 0, .virtual_base = kernel_physical_link_address};
  }

  uint64_t seed = 0;
  efi_rng_bytes(sizeof(seed), &seed);
  seed ^= kaslr_random_u64("EFI");

  record.load_header.header_flags |= header_flag::addresses_randomised;
  return {.slot_seed = may_randomise_physically(record) ? low_half(seed) : 0,
          .virtual_base = random_virtual_base(high_half(seed))};
}

efi_status efi_kernel_decompress(kernel_placement placement, uint64_t& entry) {
  const slot_request request{.size = payload_footprint(),
                             .alignment = kernel_alignment,
                             .minimum = kernel_physical_link_address,
                             .maximum = efi_highest_address(),
                             .type = efi_memory_type::loader_code};
  efi_pages pages;
  if (auto status = efi_pages_at_random_slot(request, placement.slot_seed, pages);
      status.failed()) {
    return status;
  }

  const int64_t entry_offset =
      payload_unpack(pages.address(), placement.virtual_base, efi_unpack_error_report);
  if (entry_offset < 0) return efi_status::load_error;

  const uint64_t kernel = efi_hand_to_kernel(handed_pages::kernel, pages).start;
  entry = kernel + entry_offset;
  if (auto status = efi_memory_range_protect(kernel, exec_head_size); status.failed()) {
    return status;
  }
  return efi_memory_range_protect(kernel + exec_tail_offset, exec_tail_size);
}

}  // namespace boot
