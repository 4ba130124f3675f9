// The protocols through which the stub learns about its image and reads files (UEFI, chapters 9,
// 10 and 13).
#pragma once

#include "core/unicode.h"
#include "firmware/uefi/types.h"

namespace boot {

struct efi_loaded_image_protocol {
  static constexpr efi_guid guid = "5b1b31a1-9562-11d2-8e3f-00a0c969723b"_guid;

  uint32_t revision;
  efi_unused parent_handle, system_table;
  efi_handle device_handle;
  efi_unused file_path, reserved;
  uint32_t load_options_size;
  const void* load_options;
};

// The head of one node of a device path.
struct [[gnu::packed]] efi_device_path {
  static constexpr uint8_t type_media = 4, subtype_vendor = 3, subtype_file_path = 4;
  static constexpr uint8_t type_end = 0x7f, subtype_end_of_entire_path = 0xff;

  uint8_t type;
  uint8_t subtype;
  uint16_t length;  // Of the whole node.

  // Early versions of the standard set the type's top bit in an end node.
  bool ends_entire_path() const {
    return (type & ~bit(7)) == type_end && subtype == subtype_end_of_entire_path;
  }
};

// A boot option. Its description, its device path and its optional data follow.
struct [[gnu::packed]] efi_load_option {
  static constexpr uint32_t active = bit(0), hidden = bit(3), category = 0x1f00;

  uint32_t attributes;
  uint16_t file_path_list_length;
};

struct efi_device_path_from_text {
  static constexpr efi_guid guid = "05c99a21-c70f-4ad2-8a5f-35df3343f51e"_guid;

  efi_unused convert_text_to_device_node;
  efi_function<efi_device_path*(const char16_t* text)> convert_text_to_device_path;
};

struct efi_load_file2 {
  static constexpr efi_guid guid = "4006c0c1-fcb3-403e-996d-4a6c8724e06d"_guid;

  efi_function<efi_status(efi_load_file2*, const efi_device_path* path, bool boot_policy,
                          efi_size* size, void* buffer)>
      load_file;
};

// The file's name follows.
struct efi_file_info {
  static constexpr efi_guid guid = "09576e92-6d3f-11d2-8e39-00a0c969723b"_guid;

  uint64_t size;
  uint64_t file_size;
  uint64_t physical_size;
  uint8_t times[3][16];
  uint64_t attributes;
};
static_assert(sizeof(efi_file_info) == 80);

struct efi_file {
  static constexpr uint64_t mode_read = 1;

  uint64_t revision;
  efi_function<efi_status(efi_file*, efi_file** opened, const char16_t* name, uint64_t mode,
                          uint64_t attributes)>
      open;
  efi_function<efi_status(efi_file*)> close;
  efi_unused remove;
  efi_function<efi_status(efi_file*, efi_size* size, void* buffer)> read;
  efi_unused write, get_position, set_position;
  efi_function<efi_status(efi_file*, const efi_guid* type, efi_size* size, void* buffer)> get_info;
};

struct efi_simple_file_system {
  static constexpr efi_guid guid = "964e5b22-6459-11d2-8e39-00a0c969723b"_guid;

  uint64_t revision;
  efi_function<efi_status(efi_simple_file_system*, efi_file** root)> open_volume;
};

}  // namespace boot
