// The headers of a PE32+ file, as the PE/COFF standard lays them out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boot::image::pe {

enum class machine_type : uint16_t { i386 = 0x014c, x86_64 = 0x8664 };

namespace file_flag {
inline constexpr uint16_t executable_image = 0x0002;
inline constexpr uint16_t line_numbers_stripped = 0x0004;
inline constexpr uint16_t debug_stripped = 0x0200;
}  // namespace file_flag

namespace section_flag {
inline constexpr uint32_t code = 0x00000020;
inline constexpr uint32_t initialised_data = 0x00000040;
inline constexpr uint32_t discardable = 0x02000000;
inline constexpr uint32_t executable = 0x20000000;
inline constexpr uint32_t readable = 0x40000000;
inline constexpr uint32_t writable = 0x80000000;
}  // namespace section_flag

inline constexpr uint16_t subsystem_efi_application = 10;
inline constexpr uint16_t nx_compatible = 0x0100;

struct dos_header {
  char signature[2] = {'M', 'Z'};
  uint8_t unused[0x36] = {};
  uint32_t image_kind_magic;
  uint32_t pe_header_offset;
};
static_assert(sizeof(dos_header) == 0x40);

struct coff_header {
  char signature[4] = {'P', 'E', 0, 0};
  machine_type machine;
  uint16_t number_of_sections;
  uint32_t time_date_stamp = 0;
  uint32_t pointer_to_symbol_table = 0;
  uint32_t number_of_symbols;
  uint16_t size_of_optional_header;
  uint16_t characteristics;
};
static_assert(sizeof(coff_header) == 24);

struct data_directory {
  uint32_t address, size;
};

struct optional_header {
  uint16_t magic = 0x20b;
  uint8_t linker_version[2];
  uint32_t size_of_code;
  uint32_t size_of_initialized_data;
  uint32_t size_of_uninitialized_data = 0;
  uint32_t address_of_entry_point;
  uint32_t base_of_code;
  uint64_t image_base = 0;
  uint32_t section_alignment;
  uint32_t file_alignment;
  uint16_t operating_system_version[2] = {};
  uint16_t image_version[2];
  uint16_t subsystem_version[2] = {};
  uint32_t win32_version = 0;
  uint32_t size_of_image;
  uint32_t size_of_headers;
  uint32_t check_sum = 0;
  uint16_t subsystem;
  uint16_t dll_characteristics;
  uint64_t stack_and_heap_sizes[4] = {};
  uint32_t loader_flags = 0;
  uint32_t number_of_rva_and_sizes = 6;
  data_directory directories[6] = {};  // Signing fills in the fifth, the certificate table.
};
static_assert(sizeof(optional_header) == 0xa0);

struct section_header {
  char name[8];
  uint32_t virtual_size;
  uint32_t virtual_address;
  uint32_t size_of_raw_data;
  uint32_t pointer_to_raw_data;
  uint32_t relocations_and_line_numbers[3];
  uint32_t characteristics;
};
static_assert(sizeof(section_header) == 40);

}  // namespace boot::image::pe
