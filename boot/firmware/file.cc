#include "firmware/file.h"

#include <algorithm>

#include "core/memory.h"
#include "firmware/allocation.h"
#include "firmware/console.h"
#include "firmware/options.h"

namespace boot {
namespace {

// Some firmware fails on larger reads.
constexpr uint64_t chunk_size = 1 * mib;

// Empty when the firmware cannot convert the text.
efi_pool<efi_device_path> path_from_text(const file_name& name) {
  static efi_device_path_from_text* converter;
  if (!converter && efi_locate_protocol(converter).failed()) return {};
  return efi_pool(
      efi_call(converter, &efi_device_path_from_text::convert_text_to_device_path, name.units));
}

file_name path_name_of(const efi_device_path& node) {
  const size_t node_size = node.length;
  const size_t length = (std::max(node_size, sizeof(node)) - sizeof(node)) / sizeof(char16_t);
  file_name name{};
  memcpy(name.units, &node + 1, std::min(length, file_name::max_length) * sizeof(char16_t));
  return name;
}

}  // namespace

efi_open_file::~efi_open_file() {
  if (file_) efi_call(file_, &efi_file::close);
}

efi_status efi_open_file::open_volume(efi_simple_file_system* file_system) {
  efi_file* root = nullptr;
  const efi_status status = efi_call(file_system, &efi_simple_file_system::open_volume, &root);
  if (status.failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to open volume\n");
  } else {
    file_ = root;
  }
  return status;
}

efi_status efi_open_file::open_named_volume(file_name& name) {
  const efi_pool<efi_device_path> path = path_from_text(name);
  if (!path) return efi_status::unsupported;

  const efi_device_path* rest = path.get();
  efi_simple_file_system* file_system;
  if (efi_path_protocol(rest, file_system).failed()) return efi_status::not_found;

  if (rest->type != efi_device_path::type_media ||
      rest->subtype != efi_device_path::subtype_file_path) {
    efi_con_printf(LEVEL_WARNING "WARNING: Unexpected device path node type: (%x, %x)\n",
                   rest->type, rest->subtype);
    return efi_status::load_error;
  }
  name = path_name_of(*rest);
  return open_volume(file_system);
}

efi_status efi_open_file::open_volume_of(file_name& name, const efi_loaded_image_protocol* image) {
  if (const efi_status status = open_named_volume(name);
      status != efi_status::unsupported && status != efi_status::not_found) {
    return status;
  }

  efi_handle device = efi_get(image, &efi_loaded_image_protocol::device_handle);
  efi_simple_file_system* file_system;
  if (auto status = efi_handle_protocol(device, file_system); status.failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to handle fs_proto\n");
    return status;
  }
  return open_volume(file_system);
}

efi_status efi_open_file::open(const efi_open_file& directory, file_name name) {
  std::ranges::replace(name.units, u'/', u'\\');
  constexpr uint64_t no_attributes = 0;
  efi_file* opened = nullptr;
  const efi_status status = efi_call(directory.file_, &efi_file::open, &opened, name.units,
                                     efi_file::mode_read, no_attributes);
  if (status.failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Failed to open file: %ls\n", name.units);
  } else {
    file_ = opened;
  }
  return status;
}

efi_status efi_open_file::get_size(uint64_t& size) const {
  struct {
    efi_file_info info;
    file_name name;
  } file_info_buffer{};
  efi_size buffer_size = sizeof(file_info_buffer);
  const efi_status status =
      efi_call(file_, &efi_file::get_info, &efi_file_info::guid, &buffer_size, &file_info_buffer);
  if (status.failed()) efi_con_printf(LEVEL_ERROR "ERROR: Failed to get file info\n");
  size = file_info_buffer.info.file_size;
  return status;
}

efi_status efi_open_file::read(memory_region destination) const {
  for (uint64_t done = 0; done < destination.size;) {
    const uint64_t remaining = destination.size - done;
    efi_size size = efi_options().efi_nochunk ? remaining : std::min(remaining, chunk_size);
    efi_status status = efi_call(file_, &efi_file::read, &size, at(destination.start + done));
    if (!status.failed() && size == 0) status = efi_status::load_error;  // The file ends early.
    if (status.failed()) {
      efi_con_printf(LEVEL_ERROR "ERROR: Failed to read file\n");
      return status;
    }
    done += size;
  }
  return efi_status::success;
}

}  // namespace boot
