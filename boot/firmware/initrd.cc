#include "firmware/initrd.h"

#include "firmware/console.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/measurement.h"
#include "firmware/options.h"

namespace boot {
namespace {

constexpr efi_guid initrd_media_guid = "5568e427-68fc-4f3d-ac74-ca555231cc68"_guid;

// A loader offers the initrd by installing LOAD_FILE2 on this path.
constexpr struct {
  efi_device_path vendor_node{efi_device_path::type_media, efi_device_path::subtype_vendor,
                              sizeof(efi_device_path) + sizeof(efi_guid)};
  efi_guid vendor = initrd_media_guid;
  efi_device_path end_node{efi_device_path::type_end, efi_device_path::subtype_end_of_entire_path,
                           sizeof(efi_device_path)};
} initrd_media_device_path;
static_assert(sizeof(initrd_media_device_path) == 24);

constexpr char16_t initrd_option[] = u"initrd=";

struct initrd_table {
  uint64_t address;
  uint64_t size;
};

efi_status load_from_media_path(efi_load_file2* loader, const efi_device_path* path,
                                address_limits limits, file_contents& initrd) {
  efi_size size = 0;
  const auto load_into = [&](void* buffer) {
    constexpr bool boot_policy = false;
    return efi_call(loader, &efi_load_file2::load_file, path, boot_policy, &size, buffer);
  };
  if (load_into(nullptr) != efi_status::buffer_too_small || size == 0) {
    return efi_status::load_error;
  }
  efi_pages pages;
  if (auto status = efi_pages_alloc_below(size, pages, limits.hard); status.failed()) return status;
  if (load_into(at(pages.address())).failed()) return efi_status::load_error;

  initrd = {std::move(pages), size};
  efi_con_printf(LEVEL_INFO "Loaded initrd from QUARN_EFI_INITRD_MEDIA_GUID device path\n");
  return efi_status::success;
}

efi_status publish(file_contents loaded, memory_region& initrd) {
  if (loaded.size && !efi_tpm_measure_data(loaded.region(), measured_event::initrd).failed()) {
    efi_con_printf(LEVEL_INFO "Measured initrd data into PCR 9\n");
  }

  efi_pool<initrd_table> table;
  if (auto status = table.allocate(efi_memory_type::loader_data); status.failed()) return status;
  *table = {loaded.pages.address(), loaded.size};
  if (auto status = efi_hand_to_kernel(handed_table::initrd, initrd_media_guid, table);
      status.failed()) {
    return status;
  }
  initrd = loaded.region();
  efi_hand_to_kernel(handed_pages::initrd, loaded.pages);
  return efi_status::success;
}

efi_status load_and_publish(const efi_loaded_image_protocol* image, address_limits limits,
                            memory_region& initrd) {
  const efi_device_path* path = &initrd_media_device_path.vendor_node;
  efi_load_file2* loader;
  file_contents loaded;

  // Only the lookup's "not found" means that nothing is offered. An allocation can answer so too.
  efi_status status = efi_path_protocol(path, loader);
  if (!status.failed()) {
    status = load_from_media_path(loader, path, limits, loaded);
  } else if (status == efi_status::not_found) {
    if (!image) return efi_status::success;
    const std::span option(initrd_option, std::size(initrd_option) - 1);
    status = efi_load_option_files(image, option, limits, loaded);
    if (status == efi_status::unsupported || status == efi_status::not_ready) {
      return efi_status::success;
    }
    if (!status.failed()) efi_con_printf(LEVEL_INFO "Loaded initrd from command line option\n");
  }
  return status.failed() ? status : publish(std::move(loaded), initrd);
}

}  // namespace

efi_status efi_initrd_fetch(const efi_loaded_image_protocol* image, address_limits limits,
                            memory_region& initrd) {
  if (efi_options().efi_noinitrd) return efi_status::success;
  const efi_status status = load_and_publish(image, limits, initrd);
  if (status.failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to load initrd: 0x%lx\n", status.code());
  }
  return status;
}

}  // namespace boot
