// make-image SETUP STUB IMAGE
//
// Joins the 16-bit setup and the linked stub into the unsigned image, and writes the headers that
// make it both a PE application and a boot-protocol image. File offsets equal PE addresses.

#include <array>
#include <iostream>

#include "core/kernel_format.h"
#include "core/load_header.h"
#include "image/elf_file.h"
#include "image/pe_format.h"

namespace boot::image {
namespace {

constexpr uint32_t sector_size = 512;
constexpr uint32_t paragraph_size = 16;
constexpr uint32_t image_kind_magic = 0x818223cd;

// The image's two programs, and where they lie in the file.
struct layout {
  elf32_file setup;
  elf64_file stub;
  uint32_t protected_start = 0;
  uint32_t file_end = 0;

  uint32_t in_setup(const char* symbol) const { return setup.symbol(symbol); }
  uint32_t in_stub(const char* symbol) const { return stub.symbol(symbol); }
  uint32_t in_file(const char* stub_symbol) const { return protected_start + in_stub(stub_symbol); }
};

struct pe_headers {
  pe::dos_header dos;
  pe::coff_header coff;
  pe::optional_header optional;
  std::array<pe::section_header, 5> sections;
};

// Tells 32-bit firmware where to enter a 64-bit image.
struct [[gnu::packed]] compat_record {
  uint8_t type = 1;
  uint8_t length = sizeof(compat_record);
  pe::machine_type machine = pe::machine_type::i386;
  uint32_t entry;
};

auto make_sections(const layout& parts) {
  using namespace pe::section_flag;
  const auto section = [&](std::string_view name, uint32_t start, uint32_t end, uint32_t flags) {
    pe::section_header header{};
    name.copy(header.name, sizeof(header.name));
    header.virtual_address = header.pointer_to_raw_data = start;
    header.virtual_size = end - start;
    header.size_of_raw_data = std::min(end, parts.file_end) - start;
    header.characteristics = readable | flags;
    return header;
  };

  const uint32_t compat = parts.in_setup("compat_records");
  const uint32_t sbat = parts.in_file("sbat_start");
  const uint32_t data = parts.in_file("data_start");
  return std::array{
      section(".setup", page_size, compat, initialised_data | discardable),
      section(".compat", compat, parts.protected_start, initialised_data | discardable),
      section(".text", parts.protected_start, sbat, code | executable),
      section(".sbat", sbat, data, initialised_data | discardable),
      section(".data", data, parts.in_file("image_end"), initialised_data | writable),
  };
}

pe_headers make_pe_headers(const layout& parts) {
  using namespace pe::file_flag;
  const auto sections = make_sections(parts);
  return {
      .dos = {.image_kind_magic = image_kind_magic, .pe_header_offset = offsetof(pe_headers, coff)},
      .coff = {.machine = pe::machine_type::x86_64,
               .number_of_sections = sections.size(),
               .number_of_symbols = 1,
               .size_of_optional_header = sizeof(pe::optional_header),
               .characteristics = executable_image | line_numbers_stripped | debug_stripped},
      .optional = {.linker_version = {2, 20},
                   .size_of_code = parts.in_stub("data_start"),
                   .size_of_initialized_data = sections.back().virtual_size,
                   .address_of_entry_point = parts.in_file("efi_image_entry"),
                   .base_of_code = parts.protected_start,
                   .section_alignment = page_size,
                   .file_alignment = sector_size,
                   .image_version = {3, 0},
                   .size_of_image = parts.in_file("image_end"),
                   .size_of_headers = page_size,
                   .subsystem = pe::subsystem_efi_application,
                   .dll_characteristics = pe::nx_compatible},
      .sections = sections,
  };
}

// The legacy road moves the image to the top of this area and unpacks the kernel at its bottom.
// They do not overlap, however badly the kernel compresses.
uint32_t unpack_area_size(const layout& parts, const bytes& file) {
  const auto file_size = read_value<uint32_t>(file, parts.in_file("payload_out_len"));
  const auto loaded_size = read_value<uint64_t>(file, parts.in_file("unpacked_min_size"));
  return kernel_footprint(file_size, loaded_size) + parts.in_stub("image_end");
}

load_header make_load_header(const layout& parts, const bytes& file) {
  constexpr uint8_t short_jump = 0xeb;
  constexpr uint32_t jump_end = load_header_offset + offsetof(load_header, header_magic);

  load_header header{};
  header.boot_sector_mark = 0xaa55;
  std::ranges::copy(std::string_view("HdrS"), header.header_magic);
  header.protocol_version = 0x020f;
  header.header_flags = header_flag::loaded_high;
  header.header_flags_ext = header_flag_ext::capabilities;

  // Defaults that a loader may change, and the limits within which it may.
  header.root_readonly = 1;
  header.video_mode_request = video_mode_normal;
  header.legacy_system_segment = 0x1000;
  header.setup_copy_size = 32 * kib;
  header.protected_entry = 1 * mib;
  header.initrd_address_max = default_initrd_address_max;
  header.command_line_max = command_line_length_max;
  header.relocatable = 1;
  header.load_alignment = kernel_alignment;
  header.min_alignment_log2 = std::countr_zero(kernel_alignment);
  header.preferred_load_address = kernel_physical_link_address;

  // The 16-bit setup. Loaders count its offsets from the end of the boot sector.
  header.setup_sector_count = parts.protected_start / sector_size - 1;
  header.entry_jump[0] = short_jump;
  header.entry_jump[1] = parts.in_setup("realmode_entry") - jump_end;
  header.version_text_offset = parts.in_setup("setup_version_text") - sector_size;
  header.setup_heap_end = parts.in_setup("setup_end") + sector_size;

  // The protected-mode part.
  header.protected_size_paras = (parts.file_end - parts.protected_start) / paragraph_size;
  header.payload_start = parts.in_stub("payload_data");
  header.payload_span = read_value<uint32_t>(file, parts.in_file("payload_in_len"));
  header.unpack_area_size = unpack_area_size(parts, file);
  header.firmware_entry_offset = parts.in_stub("handover_entry32");
  header.image_info_offset = parts.in_stub("image_info_record");
  return header;
}

// Returns the offset at which the program ends.
uint32_t append_program(bytes& file, const bytes& program, uint32_t alignment) {
  file.insert(file.end(), program.begin(), program.end());
  file.resize(align_up(file.size(), alignment));
  return file.size();
}

bytes make_image(layout parts) {
  bytes file;
  parts.protected_start = append_program(file, parts.setup.memory_image(), page_size);
  parts.file_end = append_program(file, parts.stub.memory_image(), sector_size);

  write_value(file, 0, make_pe_headers(parts));
  // The filler covers the record's scrub marker, for loaders that copy the whole boot sector.
  std::fill(&file[sizeof(pe_headers)], &file[load_header_offset], 0xff);
  write_value(file, load_header_offset, make_load_header(parts, file));
  write_value(file, parts.in_setup("compat_records"),
              compat_record{.entry = parts.in_file("efi_image_entry32")});
  return file;
}

}  // namespace
}  // namespace boot::image

int main(int argc, char** argv) {
  using namespace boot::image;
  if (argc != 4) {
    std::cerr << "usage: make-image SETUP STUB IMAGE\n";
    return 2;
  }
  try {
    write_file(argv[3], make_image({.setup = elf32_file(read_file(argv[1])),
                                    .stub = elf64_file(read_file(argv[2]))}));
  } catch (const std::exception& error) {
    std::cerr << "make-image: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
