// The boot parameters record: the one page through which loaders, the 16-bit setup and the stub
// talk to the kernel. Only the layout is here, so that 16-bit code can include it too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/load_header.h"

namespace boot {

enum class video_kind : uint8_t {
  unknown = 0,
  vga_text = 1,
  vesa_frame_buffer = 0x23,
  firmware_frame_buffer = 0x70,
};

inline constexpr uint8_t video_mode_monochrome = 7;
inline constexpr uint8_t cursor_flag_hidden = 1 << 0;

// Bits of screen_record::fb_capabilities.
namespace fb_capability {
inline constexpr uint32_t from_firmware = 1 << 0;
inline constexpr uint32_t base_high_valid = 1 << 1;
}  // namespace fb_capability

struct [[gnu::packed]] colour_field {
  uint8_t size;
  uint8_t position;
};

struct [[gnu::packed]] colour_fields {
  colour_field red, green, blue, reserved;
};

struct [[gnu::packed]] screen_record {
  uint8_t cursor_x;
  uint8_t cursor_y;
  uint16_t ext_memory_kib;
  uint16_t video_page;
  uint8_t video_mode;
  uint8_t text_cols;
  uint8_t cursor_flags;
  uint8_t unused_09;
  uint16_t ega_info;
  uint16_t unused_0c;
  uint8_t text_rows;
  boot::video_kind video_kind;
  uint16_t char_height;
  uint16_t fb_width;
  uint16_t fb_height;
  uint16_t fb_depth;
  uint32_t fb_base;
  uint32_t fb_size;  // VESA: all video memory in 64 KiB units. Firmware: the picture in bytes.
  uint32_t unused_20;
  uint16_t fb_line_length;
  colour_fields fb_colour_fields;
  uint16_t vesa_pm_segment;
  uint16_t vesa_pm_offset;
  uint16_t fb_pages;
  uint16_t vesa_mode_attributes;
  uint32_t fb_capabilities;
  uint32_t fb_base_high;
  uint16_t unused_3e;
};
static_assert(sizeof(screen_record) == 0x40);
static_assert(offsetof(screen_record, fb_colour_fields) == 0x26);

struct [[gnu::packed]] edid_block {
  uint8_t bytes[128];
};

enum class loader_signature : uint32_t {
  firmware64 = 0x34364c45,  // "EL64"
  firmware32 = 0x32334c45,  // "EL32"
};

// What remains of the firmware once its boot services are gone.
struct [[gnu::packed]] firmware_info {
  boot::loader_signature loader_signature;
  uint32_t system_table;
  uint32_t descriptor_size;
  uint32_t descriptor_version;
  uint32_t memory_map;
  uint32_t memory_map_size;
  uint32_t system_table_high;
  uint32_t memory_map_high;
};
static_assert(sizeof(firmware_info) == 32);

enum class secure_boot : uint8_t { not_filled, unknown, disabled, enabled };

enum class ram_type : uint32_t {
  usable = 1,
  reserved = 2,
  acpi_reclaimable = 3,
  acpi_non_volatile = 4,
  unusable = 5,
  persistent = 7,
  soft_reserved = 0xefffffff,
};

struct [[gnu::packed]] ram_map_entry {
  uint64_t address;
  uint64_t size;
  ram_type type;
};
static_assert(sizeof(ram_map_entry) == 20);

// The result buffer of BIOS int 13h, AH=48h.
struct [[gnu::packed]] drive_parameters {
  uint16_t length;
  uint8_t geometry[22];
  uint16_t bytes_per_sector;
  uint8_t device_path[48];
};
static_assert(sizeof(drive_parameters) == 74);

struct [[gnu::packed]] disk_info_record {
  uint8_t drive;
  uint8_t extension_version;
  uint16_t interface_support;
  uint16_t legacy_max_cylinder;
  uint8_t legacy_max_head;
  uint8_t legacy_sectors_per_track;
  drive_parameters parameters;
};
static_assert(sizeof(disk_info_record) == 82);

inline constexpr size_t ram_map_capacity = 128;
inline constexpr size_t disk_info_capacity = 6;
inline constexpr size_t mbr_signature_capacity = 16;

// The loader areas pass from the loader to the kernel unread.
struct [[gnu::packed]] boot_record {
  boot::screen_record screen_record;
  uint8_t loader_area_040[0x14];
  uint8_t unused_054[4];
  uint8_t loader_area_058[8];
  uint32_t bios_gsic_result[4];
  uint64_t rsdp_address;
  uint8_t unused_078[8];
  uint8_t loader_area_080[0x10];
  uint8_t loader_area_090[0x10];
  uint8_t loader_area_0a0[0x10];
  uint8_t loader_area_0b0[0x10];
  uint32_t initrd_address_high;
  uint32_t initrd_size_high;
  uint32_t command_line_address_high;
  uint8_t unused_0cc[0x70];
  uint32_t cc_blob_phys;
  boot::edid_block edid_block;
  boot::firmware_info firmware_info;
  uint32_t high_memory_kib;
  uint32_t scratch;  // The 32-bit entry's stack for one call.
  uint8_t ram_map_count;
  uint8_t disk_info_count;
  uint8_t mbr_signature_count;
  uint8_t keyboard_flags;
  secure_boot secure_boot_state;
  uint8_t unused_1ed[2];
  uint8_t scrub_marker;  // Not 0: the loader left stale bytes in the fields it does not know.
  uint8_t unused_1f0;
  boot::load_header load_header;
  uint8_t unused_26c[0x24];
  uint32_t mbr_signatures[mbr_signature_capacity];
  ram_map_entry ram_map[ram_map_capacity];
  uint8_t unused_cd0[0x30];
  disk_info_record disk_info[disk_info_capacity];
  uint8_t unused_eec[0x114];
};
static_assert(sizeof(boot_record) == 4096);
static_assert(offsetof(boot_record, rsdp_address) == 0x070);
static_assert(offsetof(boot_record, initrd_address_high) == 0x0c0);
static_assert(offsetof(boot_record, cc_blob_phys) == 0x13c);
static_assert(offsetof(boot_record, firmware_info) == 0x1c0);
static_assert(offsetof(boot_record, scrub_marker) == 0x1ef);
static_assert(offsetof(boot_record, load_header) == load_header_offset);
static_assert(offsetof(boot_record, ram_map) == 0x2d0);
static_assert(offsetof(boot_record, disk_info) == 0xd00);

}  // namespace boot
