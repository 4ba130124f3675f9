// A UEFI boot loader, built for both firmware widths. It starts the file "bootimage" of its volume
// with the command line in the file "options", and offers the file "initrd" if there is one.
//
// It enters through the hand-over entry when there is a file "handover", and else through the PE
// entry of its own width. It shares no declaration with the image, and numbers the firmware's
// functions by their places in their tables.
//
// The 32-bit PE entry returns when the image fails, and so do the hand-over entries when Exit
// refuses the handle: with a file "foreign_handle" the loader passes one that names no image. The
// loader then says whether the registers that the calling convention keeps and the image's file
// contents came back, naming each that did not. After the PE entry it unloads the image and
// returns the image's status, as a boot manager would. With a file "own_state" it calls a 32-bit
// entry on a descriptor table and selectors of its own, with paging on, and behind a console that
// leaves the firmware's data selectors loaded, and also names what of that did not come back. With
// a file "again" it calls the 32-bit PE entry once more after a return, with that file's command
// line.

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

// preserving_call.S: calls an entry of the image by the convention of its width.
extern "C" word preserving_call(word entry, word first, word second, word third);
extern "C" word preserved_sent[], preserved_came_back[];
#if defined(__i386__)
constexpr const char16_t* preserved_names[] = {u"ebx", u"esi", u"edi", u"ebp", u"esp"};
#else
constexpr const char16_t* preserved_names[] = {u"rbx", u"rbp", u"r12", u"r13",
                                               u"r14", u"r15", u"rsp"};
#endif

#if defined(__i386__)
// What a 32-bit entry must give back to its caller.
struct caller_state {
  uint32_t cr0, cr3, cr4, interrupts;
  uint16_t table_limit;
  uint32_t table_base;
  uint16_t cs, ds, es, fs, gs, ss;
};

struct [[gnu::packed]] table_pointer {
  uint16_t limit;
  uint32_t base;
};

caller_state current_state() {
  constexpr uint32_t interrupt_flag = 1 << 9;
  caller_state state;
  table_pointer table;
  asm volatile("mov %%cr0, %0" : "=r"(state.cr0));
  asm volatile("mov %%cr3, %0" : "=r"(state.cr3));
  asm volatile("mov %%cr4, %0" : "=r"(state.cr4));
  asm volatile("pushf; pop %0" : "=r"(state.interrupts));
  state.interrupts &= interrupt_flag;
  asm volatile("sgdt %0" : "=m"(table));
  state.table_limit = table.limit;
  state.table_base = table.base;
  asm volatile("mov %%cs, %0" : "=r"(state.cs));
  asm volatile("mov %%ds, %0" : "=r"(state.ds));
  asm volatile("mov %%es, %0" : "=r"(state.es));
  asm volatile("mov %%fs, %0" : "=r"(state.fs));
  asm volatile("mov %%gs, %0" : "=r"(state.gs));
  asm volatile("mov %%ss, %0" : "=r"(state.ss));
  return state;
}

// Interrupts off; comes back with interrupts on. Paging goes off before its tables change.
void enter_state(const caller_state& state) {
  constexpr uint32_t paging = 1u << 31;
  const table_pointer table{state.table_limit, state.table_base};
  uint32_t cr0;
  asm volatile("mov %%cr0, %0" : "=r"(cr0));
  asm volatile("mov %0, %%cr0" ::"r"(cr0 & ~paging) : "memory");
  asm volatile("mov %0, %%cr3" ::"r"(state.cr3) : "memory");
  asm volatile("mov %0, %%cr4" ::"r"(state.cr4) : "memory");
  asm volatile("mov %0, %%cr0" ::"r"(state.cr0) : "memory");
  asm volatile("lgdt %0" ::"m"(table) : "memory");
  asm volatile("pushl %0; pushl $1f; lret; 1:" ::"r"(uint32_t{state.cs}) : "memory");
  asm volatile(
      "mov %0, %%ds; mov %1, %%es; mov %2, %%fs; mov %3, %%gs; mov %4, %%ss" ::"r"(state.ds),
      "r"(state.es), "r"(state.fs), "r"(state.gs), "r"(state.ss)
      : "memory");
  asm volatile("sti" ::: "memory");
}

// The firmware's descriptors, then flat code and two flat data descriptors at new selectors, and
// an identity map of 4 GiB in 4 MiB pages without PAE. `pages` holds two pages.
caller_state own_state(const caller_state& firmware, uint8_t* pages) {
  constexpr uint64_t code = 0x00cf9b000000ffff, data = 0x00cf93000000ffff;
  constexpr uint32_t present_writable_large = 0x83, large_page = 4 << 20, entries = 1024;
  constexpr uint32_t paging = 1u << 31, large_pages = 1 << 4, pae = 1 << 5, page_size = 4096;
  const uint16_t copied = (firmware.table_limit + 1) & ~7;
  auto* table = reinterpret_cast<volatile uint64_t*>(pages);
  const auto* firmware_table = reinterpret_cast<const uint64_t*>(firmware.table_base);
  for (uint16_t i = 0; i < copied / 8; ++i) table[i] = firmware_table[i];
  table[copied / 8] = code;
  table[copied / 8 + 1] = data;
  table[copied / 8 + 2] = data;
  auto* directory = reinterpret_cast<volatile uint32_t*>(pages + page_size);
  for (uint32_t i = 0; i < entries; ++i) directory[i] = i * large_page + present_writable_large;

  caller_state own = firmware;
  own.table_base = reinterpret_cast<uint32_t>(pages);
  own.table_limit = copied + 3 * 8 - 1;
  own.cs = copied;
  own.ds = own.es = own.fs = own.gs = copied + 8;
  own.ss = copied + 16;
  own.cr3 = reinterpret_cast<uint32_t>(directory);
  own.cr4 = (own.cr4 & ~pae) | large_pages;
  own.cr0 |= paging;
  return own;
}

// Calls differs(name) for each part of the state that is not as expected.
template <typename Differs>
void compare(const caller_state& back, const caller_state& expected, Differs differs) {
  const struct {
    const char16_t* name;
    uint32_t came, went;
  } parts[] = {
      {u"cr0", back.cr0, expected.cr0},
      {u"cr3", back.cr3, expected.cr3},
      {u"cr4", back.cr4, expected.cr4},
      {u"the interrupt flag", back.interrupts, expected.interrupts},
      {u"the descriptor table's limit", back.table_limit, expected.table_limit},
      {u"the descriptor table's base", back.table_base, expected.table_base},
      {u"cs", back.cs, expected.cs},
      {u"ds", back.ds, expected.ds},
      {u"es", back.es, expected.es},
      {u"fs", back.fs, expected.fs},
      {u"gs", back.gs, expected.gs},
      {u"ss", back.ss, expected.ss},
  };
  for (const auto& part : parts) {
    if (part.came != part.went) differs(part.name);
  }
}

// Stands for firmware that leaves its own data selectors loaded, as one may that has called into
// real mode and back.
word firmware_output_string;
uint16_t firmware_data_selector;

FIRMWARE_ABI word output_leaving_selectors(text_output* console, const char16_t* text) {
  asm volatile(
      "mov %0, %%ds; mov %0, %%es; mov %0, %%fs; mov %0, %%gs" ::"r"(firmware_data_selector)
      : "memory");
  return call(firmware_output_string, console, text);
}
#endif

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
    const file image_file = read(u"bootimage", junk);
    uint8_t* image = image_file.bytes;
    uint8_t* record = allocate_filled(0);
    for (size_t i = header_start; i < header_end; ++i) {
      field<volatile uint8_t>(record, i) = image[i];
    }

    const file initrd = read(u"initrd");
    field<uint8_t>(record, 0x210) = 0xff;  // The loader's type.
    field<uint32_t>(record, 0x218) = reinterpret_cast<word>(initrd.bytes);
    field<uint32_t>(record, 0x21c) = initrd.size;
    field<uint32_t>(record, 0x228) = reinterpret_cast<word>(read(u"options").bytes);

    const uint8_t* entry = image + (image[header_start] + 1) * sector_size +
                           field<uint32_t>(image, 0x264) + (is_64bit ? 0x200 : 0);
    const word handle = read(u"foreign_handle").bytes ? device_ : handle_;
    const word status = call_entry(reinterpret_cast<word>(entry), handle,
                                   reinterpret_cast<word>(record), {image, image_file.size});
    say(u"loader: the image returned ");
    say_number(status);
    say(u"\r\n");
    return status;
  }

  word enter_pe() {
    const file content = read(u"bootimage"), options = read(u"options");
    word handle;
    if (word status = service(load_image, word{false}, handle_, nullptr, content.bytes,
                              content.size, &handle)) {
      return status;
    }
    loaded_image* image = image_of(handle);
    image->device = device_;
    give_options(image, options);
    if (is_64bit) return service(start_image, handle, nullptr, nullptr);

    // The second section is .compat, and its first record names the 32-bit entry.
    constexpr size_t second_section_address = 0x12c, entry_in_record = 4;
    const uint32_t compat = field<uint32_t>(image->base, second_section_address);
    const word entry = reinterpret_cast<word>(
        image->base + field<uint32_t>(image->base, compat + entry_in_record));
    const file loaded{image->base, content.size};  // The sections lie at their file offsets.
    word status = call_entry(entry, handle, 0, loaded);
    if (const file again = read(u"again"); again.bytes) {
      say(u"loader: the image returned ");
      say_number(status);
      say(u", and is called again\r\n");
      give_options(image, again);
      status = call_entry(entry, handle, 0, loaded);
    }
    say(u"loader: the image returned ");
    say_number(status);
    say(u", and unloading it gave ");
    say_number(service(unload_image, handle));
    say(u"\r\n");
    return status;
  }

  void give_options(loaded_image* image, const file& options) {
    auto* wide_options = reinterpret_cast<char16_t*>(allocate_filled(0));
    for (word i = 0; i < options.size; ++i) wide_options[i] = options.bytes[i];
    image->options = wide_options;
    image->options_size = options.size * sizeof(char16_t);
  }

  // Calls an entry that returns when the image fails, and says whether the caller got back what
  // the calling convention keeps, and the image its file's contents.
  word call_entry(word entry, word handle, word record, const file& image) {
    uint8_t* const as_loaded = allocate_filled(0);
    for (word i = 0; i < image.size; ++i) field<volatile uint8_t>(as_loaded, i) = image.bytes[i];
    all_came_back_ = true;

    const word status = call_in_state(entry, handle, record);
    for (size_t i = 0; i < sizeof(preserved_names) / sizeof(*preserved_names); ++i) {
      if (preserved_came_back[i] != preserved_sent[i]) came_back_wrong(preserved_names[i]);
    }
    for (word i = 0; i < image.size; ++i) {
      if (field<volatile uint8_t>(image.bytes, i) != as_loaded[i]) {
        came_back_wrong(u"the image's contents");
        say(u"loader: the first changed byte is at ");
        say_number(i);
        say(u"\r\n");
        break;
      }
    }
    if (all_came_back_) say(u"loader: the caller's state came back\r\n");
    return status;
  }

  word call_in_state(word entry, word handle, word record) {
    const word system = reinterpret_cast<word>(system_);
#if defined(__i386__)
    if (read(u"own_state").bytes) {
      const caller_state firmware = current_state();
      const caller_state own = own_state(firmware, allocate_filled(0));
      firmware_output_string = system_->output->output_string;
      firmware_data_selector = firmware.ds;
      system_->output->output_string = reinterpret_cast<word>(output_leaving_selectors);
      asm volatile("cli" ::: "memory");
      enter_state(own);
      const word status = preserving_call(entry, handle, system, record);
      const caller_state back = current_state();
      asm volatile("cli" ::: "memory");
      enter_state(firmware);
      system_->output->output_string = firmware_output_string;
      compare(back, own, [this](const char16_t* name) { came_back_wrong(name); });
      return status;
    }
#endif
    return preserving_call(entry, handle, system, record);
  }

  void came_back_wrong(const char16_t* name) {
    all_came_back_ = false;
    say(u"loader: ");
    say(name);
    say(u" came back wrong\r\n");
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
  bool all_came_back_ = true;
};

}  // namespace

extern "C" FIRMWARE_ABI word loader_main(word handle, system_table* system) {
  return loader(handle, system).boot();
}
