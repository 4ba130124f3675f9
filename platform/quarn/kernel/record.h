// The boot record as the kernel reads it: by its own table of offsets, and not by the boot image's
// declarations, so that a mistake there shows here.
#pragma once

#include <string_view>

#include "kernel/paging.h"

namespace quarn {

// Copies the value out with memcpy, so the address may have any alignment: the high half of
// fb_base, for one, is a 32-bit value at offset 0x3a.
template <typename T>
T read_physical(uint64_t address) {
  T value;
  __builtin_memcpy(&value, map_physical(address, sizeof(T)), sizeof(T));
  return value;
}

// T is stored nowhere. It carries the field's width, from which boot_record's index operator knows
// how many bytes to read and what to return.
template <typename T>
struct record_field {
  uint16_t offset;
};

// A 64-bit value whose halves lie apart.
struct split_field {
  record_field<uint32_t> low, high;
};

namespace field {
inline constexpr record_field<uint8_t> video_mode{0x006}, text_columns{0x007}, text_rows{0x00e};
inline constexpr record_field<uint8_t> video_kind{0x00f};
inline constexpr record_field<uint16_t> fb_width{0x012}, fb_height{0x014}, fb_depth{0x016};
inline constexpr record_field<uint16_t> fb_line_length{0x024};
inline constexpr split_field fb_base{{0x018}, {0x03a}};
inline constexpr record_field<uint64_t> rsdp{0x070};
inline constexpr record_field<uint32_t> cc_blob{0x13c};
inline constexpr record_field<uint64_t> edid_start{0x140};
inline constexpr record_field<uint32_t> firmware_signature{0x1c0};
inline constexpr split_field system_table{{0x1c4}, {0x1d8}};
inline constexpr record_field<uint32_t> descriptor_size{0x1c8}, firmware_map_size{0x1d4};
inline constexpr split_field firmware_map{{0x1d0}, {0x1dc}};
inline constexpr record_field<uint32_t> high_memory_kib{0x1e0};
inline constexpr record_field<uint8_t> ram_map_count{0x1e8}, disk_count{0x1e9}, mbr_count{0x1ea};
inline constexpr record_field<uint8_t> secure_boot{0x1ec}, scrub_marker{0x1ef};
inline constexpr record_field<uint16_t> video_mode_request{0x1fa};
inline constexpr record_field<uint8_t> loader_type{0x210}, header_flags{0x211};
inline constexpr record_field<uint16_t> header_flags_ext{0x236};
inline constexpr split_field initrd_address{{0x218}, {0x0c0}}, initrd_size{{0x21c}, {0x0c4}};
inline constexpr split_field command_line{{0x228}, {0x0c8}};
inline constexpr record_field<uint64_t> first_node{0x250};

// Arrays.
inline constexpr uint16_t mbr_signatures = 0x290, ram_map = 0x2d0, disks = 0xd00;
}  // namespace field

struct boot_record {
  uint64_t address;

  template <typename T>
  T operator[](record_field<T> which) const {
    return read_physical<T>(address + which.offset);
  }

  // Joins the halves: a high of 0x1 and a low of 0x80000000 give 0x180000000. The high half is
  // widened first, because shifting a 32-bit value by 32 is undefined.
  uint64_t operator[](split_field which) const {
    return uint64_t{(*this)[which.high]} << 32 | (*this)[which.low];
  }

  // The record holds a physical address, and 0 stands for no line. The text ends at its first zero
  // byte, because the view is made from the bare pointer; largest_size sets only how much is
  // mapped.
  std::string_view command_line() const {
    constexpr uint64_t largest_size = 2048;
    const uint64_t line = (*this)[field::command_line];
    return line ? physical_array<char>(line, largest_size).data() : "";
  }

  // A view of mapped memory, not a copy. A size of 0 makes it empty, which report_record takes as
  // no initrd.
  std::span<const uint8_t> initrd() const {
    return physical_array<uint8_t>((*this)[field::initrd_address], (*this)[field::initrd_size]);
  }
};

}  // namespace quarn
