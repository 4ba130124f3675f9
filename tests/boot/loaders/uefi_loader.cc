// A UEFI boot loader, built for both firmware widths. It starts the file "bootimage" of its volume
// with the command line in the file "options", and offers the file "initrd" if there is one.
//
// It enters through the hand-over entry when there is a file "handover", and else through the PE
// entry of its own width. It shares no declaration with the image, and numbers the firmware's
// functions by their places in their tables.
//
// The 32-bit PE entry returns when the image fails. The loader then says so, unloads the image and
// returns the image's status, as a boot manager would.

#include <stddef.h>
#include <stdint.h>

namespace {

using word = uintptr_t;
constexpr bool is_64bit = sizeof(word) == 8;

// The attribute means nothing in 32-bit code.
#define FIRMWARE_ABI __attribute__((ms_abi))

struct guid {
  uint64_t first, second;
};
constexpr guid loaded_image_guid{0x11d295625b1b31a1, 0x3b7269c9a0003f8e};
constexpr guid file_system_guid{0x11d26459964e5b22, 0x3b7269c9a000398e};

struct table_header {
  uint8_t bytes[24];
};

struct loaded_image {
  word revision, parent, system_table, device, file_path, reserved;
  word options_size;
  const char16_t* options;
  uint8_t* base;
};

struct protocol {
  uint64_t revision;
  word functions[5];
};
enum { open_volume = 0 };
enum { file_open = 0, file_read = 3 };

struct boot_services {
  table_header header;
  word functions[44];
};
enum {
  allocate_pages = 2,
  handle_protocol = 16,
  load_image = 22,
  start_image = 23,
  unload_image = 25
};

struct text_output {
  word reset, output_string;
};

struct system_table {
  table_header header;
  word vendor, revision, input_handle, input, output_handle;
  text_output* output;
  word error_handle, error, runtime;
  boot_services* boot;
};

template <typename... Arguments>
word call(word function, Arguments... arguments) {
  using signature = word FIRMWARE_ABI(Arguments...);
  return reinterpret_cast<signature*>(function)(arguments...);
}

template <typename T>
T& field(uint8_t* base, size_t offset) {
  return *reinterpret_cast<T*>(base + offset);
}

struct file {
  uint8_t* bytes;
  word size;
};

class loader {
 public:
  loader(word handle, system_table* system) : handle_(handle), system_(system) {
    protocol* file_system;
    device_ = image_of(handle)->device;
    service(handle_protocol, device_, &file_system_guid, &file_system);
    call(file_system->functions[open_volume], file_system, &root_);
  }

  word boot() { return read(u"handover").bytes ? enter_hand_over() : enter_pe(); }

 private:
  static constexpr word buffer_size = 4 << 20;

  template <typename... Arguments>
  word service(int number, Arguments... arguments) {
    return call(system_->boot->functions[number], arguments...);
  }

  loaded_image* image_of(word handle) {
    loaded_image* image;
    service(handle_protocol, handle, &loaded_image_guid, &image);
    return image;
  }

  uint8_t* allocate_filled(uint8_t filler) {
    constexpr word any_pages = 0, loader_code = 1, page_size = 4096;
    uint64_t address;
    service(allocate_pages, any_pages, loader_code, buffer_size / page_size, &address);
    auto* bytes = reinterpret_cast<volatile uint8_t*>(address);
    for (word i = 0; i < buffer_size; ++i) bytes[i] = filler;
    return const_cast<uint8_t*>(bytes);
  }

  // Has no bytes when there is no such file.
  file read(const char16_t* name, uint8_t filler = 0) {
    constexpr uint64_t for_reading = 1, no_attributes = 0;
    protocol* opened;
    if (call(root_->functions[file_open], root_, &opened, name, for_reading, no_attributes)) {
      return {};
    }
    file content{allocate_filled(filler), buffer_size};
    call(opened->functions[file_read], opened, &content.size, content.bytes);
    return content;
  }

  word enter_hand_over() {
    constexpr size_t header_start = 0x1f1, header_end = 0x26c, sector_size = 512;
    constexpr uint8_t junk = 0xa5;  // Where the image's zero-initialised data will be.
    uint8_t* image = read(u"bootimage", junk).bytes;
    uint8_t* record = allocate_filled(0);
    for (size_t i = header_start; i < header_end; ++i) {
      field<volatile uint8_t>(record, i) = image[i];
    }

    const file initrd = read(u"initrd");
    field<uint8_t>(record, 0x210) = 0xff;  // The loader's type.
    field<uint32_t>(record, 0x218) = reinterpret_cast<word>(initrd.bytes);
    field<uint32_t>(record, 0x21c) = initrd.size;
    field<uint32_t>(record, 0x228) = reinterpret_cast<word>(read(u"options").bytes);

    uint8_t* entry = image + (image[header_start] + 1) * sector_size +
                     field<uint32_t>(image, 0x264) + (is_64bit ? 0x200 : 0);
    return reinterpret_cast<word (*)(word, system_table*, uint8_t*)>(entry)(handle_, system_,
                                                                            record);
  }

  word enter_pe() {
    const file content = read(u"bootimage"), options = read(u"options");
    word handle;
    if (word status = service(load_image, word{false}, handle_, nullptr, content.bytes,
                              content.size, &handle)) {
      return status;
    }
    auto* wide_options = reinterpret_cast<char16_t*>(allocate_filled(0));
    for (word i = 0; i < options.size; ++i) wide_options[i] = options.bytes[i];
    loaded_image* image = image_of(handle);
    image->device = device_;
    image->options = wide_options;
    image->options_size = options.size * sizeof(char16_t);
    if (is_64bit) return service(start_image, handle, nullptr, nullptr);

    // The second section is .compat, and its first record names the 32-bit entry.
    constexpr size_t second_section_address = 0x12c, entry_in_record = 4;
    const uint32_t compat = field<uint32_t>(image->base, second_section_address);
    const uint8_t* entry = image->base + field<uint32_t>(image->base, compat + entry_in_record);
    const word status = call(reinterpret_cast<word>(entry), handle, system_);
    say(u"loader: the image returned ");
    say_number(status);
    say(u", and unloading it gave ");
    say_number(service(unload_image, handle));
    say(u"\r\n");
    return status;
  }

  void say(const char16_t* text) { call(system_->output->output_string, system_->output, text); }

  void say_number(word value) {
    char16_t digits[2 * sizeof(word) + 3] = u"0x";
    int length = 2;
    for (int shift = 8 * sizeof(word) - 4; shift >= 0; shift -= 4) {
      const int digit = value >> shift & 0xf;
      if (digit || length > 2 || shift == 0) digits[length++] = u"0123456789abcdef"[digit];
    }
    digits[length] = 0;
    say(digits);
  }

  word handle_, device_;
  system_table* system_;
  protocol* root_;
};

}  // namespace

extern "C" FIRMWARE_ABI word loader_main(word handle, system_table* system) {
  return loader(handle, system).boot();
}
