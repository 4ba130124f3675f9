// The header of the x86 boot protocol. The same bytes stand at the same offset in the image file
// and in the boot record.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace boot {

inline constexpr size_t load_header_offset = 0x1f1;

// Bits of load_header::header_flags.
namespace header_flag {
inline constexpr uint8_t loaded_high = 1 << 0;
inline constexpr uint8_t addresses_randomised = 1 << 1;
inline constexpr uint8_t setup_heap_valid = 1 << 7;
}  // namespace header_flag

// Bits of load_header::header_flags_ext.
namespace header_flag_ext {
inline constexpr uint16_t capabilities = 0x7f;  // What the image offers; only loaders read them.
inline constexpr uint16_t memory_encryption = 1 << 7;
}  // namespace header_flag_ext

inline constexpr uint16_t video_mode_normal = 0xffff;
inline constexpr uint32_t default_initrd_address_max = 0x7fffffff;
inline constexpr size_t command_line_length_max = 2047;  // Without the terminator.

struct [[gnu::packed]] load_header {
  uint8_t setup_sector_count;
  uint16_t root_readonly;
  uint32_t protected_size_paras;
  uint16_t legacy_ram_word;
  uint16_t video_mode_request;
  uint16_t root_device;
  uint16_t boot_sector_mark;
  uint8_t entry_jump[2];
  char header_magic[4];
  uint16_t protocol_version;
  uint32_t realmode_switch_hook;
  uint16_t legacy_system_segment;
  uint16_t version_text_offset;
  uint8_t loader_type;
  uint8_t header_flags;
  uint16_t setup_copy_size;
  uint32_t protected_entry;
  uint32_t initrd_address;
  uint32_t initrd_size;
  uint32_t bootsector_hook;
  uint16_t setup_heap_end;
  uint8_t loader_version_upper;
  uint8_t loader_type_upper;
  uint32_t command_line_address;
  uint32_t initrd_address_max;
  uint32_t load_alignment;
  uint8_t relocatable;
  uint8_t min_alignment_log2;
  uint16_t header_flags_ext;
  uint32_t command_line_max;
  uint32_t platform_kind;
  uint64_t platform_data;
  uint32_t payload_start;
  uint32_t payload_span;
  uint64_t boot_data_list;
  uint64_t preferred_load_address;
  uint32_t unpack_area_size;
  uint32_t firmware_entry_offset;
  uint32_t image_info_offset;
};
static_assert(sizeof(load_header) == 0x7b);
static_assert(load_header_offset + offsetof(load_header, entry_jump) == 0x200);
static_assert(load_header_offset + offsetof(load_header, header_flags) == 0x211);
static_assert(load_header_offset + offsetof(load_header, command_line_address) == 0x228);
static_assert(load_header_offset + offsetof(load_header, boot_data_list) == 0x250);

}  // namespace boot
