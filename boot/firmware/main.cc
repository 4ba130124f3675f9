#include "firmware/main.h"

#include "core/cpu.h"
#include "core/memory.h"
#include "core/record.h"
#include "early/sev/setup.h"
#include "firmware/apple.h"
#include "firmware/console.h"
#include "firmware/event_log.h"
#include "firmware/exit_boot.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/initrd.h"
#include "firmware/load_options.h"
#include "firmware/options.h"
#include "firmware/paging.h"
#include "firmware/pci_roms.h"
#include "firmware/placement.h"
#include "firmware/protection.h"
#include "firmware/screen.h"
#include "firmware/secure_boot.h"
#include "firmware/seed.h"
#include "firmware/unaccepted.h"

namespace boot {
namespace {

constexpr uint8_t loader_type_firmware_stub = 0x21;

efi_loaded_image_protocol* efi_loaded_image;  // Stays null when a loader brings the record.

[[noreturn]] void handover_caller_return(efi_status status) {
  if (!efi_is_64bit) entry32_caller_return(status.narrowed());
  handover_caller_return64(status.code());
}

// Exit goes back into StartImage, which the firmware or a loader has called for this image or,
// on the hand-over entries, for the loader. A hand-over loader may pass a handle that Exit refuses,
// and the failure then goes back to that loader.
[[noreturn]] void efi_stub_exit(efi_handle image, efi_status status) {
  efi_take_back_from_kernel();
  if (image_entry32_caller_saved) entry32_caller_return(status.narrowed());
  const efi_status refused =
      efi_call(boot_services(), &efi_boot_services::exit, image, status, 0, nullptr);
  if (handover_caller_saved) {
    efi_con_printf(LEVEL_ERROR "ERROR: Exit() failed: 0x%lx\n", refused.code());
    handover_caller_return(status);
  }
  cpu::halt_forever();
}

// Ends the road when a step has failed, with the step's message if it has not printed its own.
void require(efi_handle image, efi_status status, const char* message = nullptr) {
  if (!status.failed()) return;
  if (message) efi_con_printf(message);
  efi_con_printf(LEVEL_ERROR "ERROR: efi_stub_entry() failed!\n");
  efi_stub_exit(image, status);
}

// Does a loader's work. A failure leaves `record` untouched.
efi_status efi_boot_record_create(efi_handle image, boot_record*& record) {
  if (auto status = efi_handle_protocol(image, efi_loaded_image); status.failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to get handle for LOADED_IMAGE_PROTOCOL\n");
    return status;
  }
  efi_pages page;
  if (auto status = efi_pages_alloc_below(sizeof(boot_record), page, highest_address);
      status.failed()) {
    return status;
  }
  efi_pool<char> command_line = efi_load_options_to_cmdline(efi_loaded_image);
  if (!command_line) return efi_status::out_of_resources;

  record = at<boot_record>(efi_hand_to_kernel(handed_pages::record, page).start);
  memset(record, 0, sizeof(*record));
  record->load_header.root_readonly = 1;
  record->load_header.video_mode_request = video_mode_normal;
  record->load_header.loader_type = loader_type_firmware_stub;
  record->load_header.initrd_address_max = default_initrd_address_max;
  set_command_line_address(*record,
                           address_of(efi_hand_to_kernel(handed_pool::command_line, command_line)));
  return efi_status::success;
}

// Here there is still firmware to say so on and to return to.
void refuse_unsupported_snp_features(efi_handle image) {
  if (const uint64_t bits = snp_unsupported_bits(sev_status_read())) {
    efi_con_printf(LEVEL_ERROR "ERROR: Unsupported SEV-SNP features detected: 0x%llx\n", bits);
    efi_stub_exit(image, efi_status::unsupported);
  }
}

efi_status read_options(boot_record& record) {
  const efi_status status = efi_parse_cmdline_options(at<char>(command_line_address(record)));
  if (efi_options().efi_mem_encrypt > 0) {
    record.load_header.header_flags_ext |= header_flag_ext::memory_encryption;
  }
  return status;
}

// When the firmware offers none, an initrd that a loader put into the record stays.
efi_status load_initrd(boot_record& record) {
  const address_limits limits{.soft = record.load_header.initrd_address_max,
                              .hard = highest_address};
  memory_region initrd{};
  const efi_status status = efi_initrd_fetch(efi_loaded_image, limits, initrd);
  if (initrd.size) efi_hand_initrd_to_kernel(record, initrd);
  return status;
}

// The kernel can start without any of this, so nothing here fails.
void gather_firmware_data(boot_record& record) {
  if (record.secure_boot_state == secure_boot::not_filled) {
    record.secure_boot_state = efi_secure_boot_state();
  }
  efi_seed_table_update();
  efi_tpm_log_publish();

  record.screen_record = {};
  record.edid_block = {};
  efi_screen_record_fill(record.screen_record, record.edid_block);

  efi_pci_roms_collect(record);
  if (efi_vendor_is(u"Apple")) {
    efi_apple_properties_collect(record);
    if (efi_is_64bit) efi_apple_os_identify();
  }
}

[[noreturn]] void efi_kernel_jump(uint64_t entry, boot_record& record) {
  sev_setup(&record);
  efi_paging_mode_switch();
  cpu::jump_to_kernel(entry, address_of(&record));
}

}  // namespace

bool image_entry32_caller_saved = false;
bool handover_caller_saved = false;

void efi_stub_entry(efi_handle image, efi_system* system, boot_record* record) {
  efi_system_table = system;
  if (efi_get(system, &efi_system::header).signature != efi_system::signature) {
    efi_stub_exit(image, efi_status::invalid_parameter);
  }
  if (!record) {
    const efi_status status = efi_boot_record_create(image, record);
    if (!record) efi_stub_exit(image, status);
  }
  refuse_unsupported_snp_features(image);

  efi_protection_find_services();
  require(image, efi_setup_5level_paging(),
          LEVEL_ERROR "ERROR: efi_setup_5level_paging() failed!\n");
  require(image, read_options(*record), LEVEL_ERROR "ERROR: Failed to parse options\n");

  boot_record_ptr = record;
  uint64_t entry = 0;
  require(image, efi_kernel_decompress(efi_kernel_placement_choose(*record), entry),
          LEVEL_ERROR "ERROR: Failed to decompress kernel\n");
  require(image, load_initrd(*record));
  gather_firmware_data(*record);
  efi_memory_acceptance_call();

  ram_map_extension extension;
  require(image, exit_boot(*record, image, extension), LEVEL_ERROR "ERROR: exit_boot() failed!\n");
  efi_ram_map_setup(*record, extension);
  efi_kernel_jump(entry, *record);
}

}  // namespace boot
