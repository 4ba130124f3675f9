// A strict UEFI firmware of either width, on a simulated machine: its boot and runtime services and
// its consoles. sim/firmware_devices.h adds the protocols.
//
// Every offset, number and GUID is taken from the standard and none from boot/firmware/uefi, so a
// wrong declaration there shows. A call that breaks the standard's rules fails the test.
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <tuple>

#include "sim/machine.h"

namespace boot::sim {

// Statuses, in their 64-bit form.
namespace efi {
inline constexpr uint64_t success = 0, load_error = bit(63) | 1, invalid_parameter = bit(63) | 2,
                          unsupported = bit(63) | 3, buffer_too_small = bit(63) | 5,
                          device_error = bit(63) | 7, out_of_resources = bit(63) | 9,
                          not_found = bit(63) | 14;
}  // namespace efi

// Memory types and attributes.
namespace memory {
inline constexpr uint32_t reserved = 0, loader_code = 1, loader_data = 2, boot_data = 4,
                          conventional = 7, acpi_reclaim = 9, unaccepted = 15;
inline constexpr uint64_t wb = 0x8, xp = 0x4000, reliable = 0x10000, ro = 0x20000, sp = 0x40000,
                          hot_pluggable = 0x100000;
}  // namespace memory

// The configuration tables that the kernel reads.
namespace tables {
inline constexpr char initrd[] = "5568e427-68fc-4f3d-ac74-ca555231cc68";
inline constexpr char event_log[] = "b7799cb0-eca2-4943-9667-1fae07b747fa";
inline constexpr char memory_map[] = "800f683f-d08b-423a-a293-965c3c6fe2b4";
inline constexpr char seed[] = "1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b";
inline constexpr char unaccepted[] = "d5d1de3c-105c-44f9-9ea9-bcef98120031";
}  // namespace tables

inline constexpr char global_variable[] = "8be4df61-93ca-11d2-aa0d-00e098032b8c";

// RAM above 4 GiB that the host process has too. 64-bit firmware allocates here when it may.
inline constexpr uint64_t high_ram = 0x2000'0000'0000, high_ram_size = 64 * mib;

// Binary data is kept in strings.
std::string le(uint64_t value, size_t size);  // A little-endian number.
std::string utf16(std::u16string_view text);  // Not terminated.
std::string guid_bytes(std::string_view text);
std::string bytes_at(uint64_t address, uint64_t size);
std::string guid_at(uint64_t address);
void put_bytes(uint64_t address, std::string_view data);

// Where a member lies in its table on each width.
struct offset {
  uint32_t on64, on32;
};

// A parameter of 64 bits on both widths. A plain uint64_t is a UINTN, a pointer or a handle.
struct wide {
  uint64_t value;
  operator uint64_t() const { return value; }
};

struct descriptor {
  uint32_t type;
  uint64_t start, size;
  uint64_t attributes = 0;
  uint64_t end() const { return start + size; }
  bool operator==(const descriptor&) const = default;
};

struct variable {
  std::string vendor;
  std::string value;
  uint32_t attributes = 0;
  uint64_t claimed_size = 0;  // What GetVariable reports instead of the value's size, if not 0.
  uint64_t read_size = 0;     // What a read that succeeds reports instead, if not 0.
};

class firmware {
 public:
  static constexpr uint64_t descriptor_size = 48;
  static constexpr uint8_t junk = 0xaf;  // What fresh memory holds.

  explicit firmware(int width);  // 64 or 32.
  ~firmware();

  machine pc;
  const int width;

  // Running the stub: as the firmware does, as a hand-over loader does, and a piece of it.
  outcome start();
  outcome start(std::u16string_view options);
  outcome hand_over(std::string_view command_line);  // With pc.record(). {} means no line.
  // As a loader calls the 32-bit PE entry of an image that the firmware loaded and never started.
  outcome call_pe_entry32();
  outcome run(const std::function<void()>& code);

  // What the firmware is like. A test may change all of it.
  std::vector<descriptor> memory_map;
  std::map<std::u16string, variable> variables;
  int stale_keys = 0;  // So many times the map changes just before ExitBootServices.
  bool key_pressed = false;
  void set_vendor(std::u16string_view name, uint32_t uefi_revision = 0x20046);
  void set_load_options(std::string_view data);
  void install_table(const std::string& guid, uint64_t table);

  // Failures. A call that fails has no effect, unless it releases something. `nth` counts from 1
  // among the calls of that name, and 0 means each. "Success" lets the call run.
  void fail(const std::string& name, uint64_t status = efi::device_error, size_t nth = 0);
  void fail_call(size_t index, uint64_t status);        // An index into `calls`.
  std::map<std::string, std::function<void()>> before;  // Runs before each call of the name.

  // What the stub did.
  std::vector<std::string> calls;
  size_t count(std::string_view name) const;
  std::vector<std::u16string> output;         // One for each OutputString.
  std::string console() const;                // All of it in ASCII, without carriage returns.
  std::vector<std::string> messages() const;  // The lines behind "EFI stub: ".
  std::optional<uint64_t> exit_status;
  std::optional<uint32_t> returned_status;    // From the 32-bit PE or hand-over entry.
  std::optional<uint64_t> returned_status64;  // From the 64-bit hand-over entry.
  bool data_segments_cleared = false;
  bool boot_services_left = false;
  uint64_t waited_microseconds = 0;
  std::vector<uint64_t> disconnected;
  std::map<uint64_t, descriptor> pools, pages;     // The live ones, by address.
  std::map<uint64_t, std::string> freed_pools;     // With their last contents.
  std::set<uint64_t> open_objects;                 // Files and events.
  std::set<uint64_t> read_only_pages;              // Freeing one fails the test.
  uint64_t table(const std::string& guid) const;   // Or 0.
  std::map<std::string, uint64_t> tables() const;  // By GUID.
  boot_record& kernel_record() const { return *at<boot_record>(pc.kernel_record); }

  // For the devices.
  uint64_t system_table, image_handle, loaded_image, boot_device;
  uint64_t word_size() const { return width / 8; }
  uint64_t member(uint64_t table, offset where) const;
  uint64_t word_at(uint64_t address) const;
  void put_word(uint64_t address, uint64_t value) const;
  uint64_t place(std::string_view data);  // The sanitizer guards its end.
  uint64_t place_table(uint64_t size) { return place(std::string(size, '\0')); }
  uint64_t place_pool(std::string_view data, uint32_t type = memory::boot_data);
  uint64_t add_handle(const std::string& device_path = {});
  uint64_t add_protocol(uint64_t handle, const std::string& guid, uint64_t size);
  // Fails the test when the firmware may write `size` bytes at `buffer`, and an allocation that
  // holds the buffer ends before them.
  void expect_room(uint64_t buffer, uint64_t size) const;

  // Makes a member a function. The parameter types of `body` say how its arguments are passed.
  template <typename Body>
  void define(uint64_t table, offset where, const char* name, Body body) {
    add_function(member(table, where), name, 0, unpacking(body, &Body::operator()));
  }
  // The same with "This" in front, which is checked here.
  template <typename Body>
  void define_method(uint64_t table, offset where, const char* name, Body body) {
    add_function(member(table, where), name, table, unpacking(body, &Body::operator()));
  }

  // Where every call of either width arrives.
  uint64_t dispatch(size_t function, const uint64_t* slots);

 private:
  struct arguments {
    const uint64_t* slots;
    int width;

    template <typename T>
    T next() {
      const uint64_t slot = *slots++;
      if constexpr (std::is_same_v<T, wide>) {
        return {width == 32 ? join_halves(slot, *slots++) : slot};
      } else {
        return static_cast<T>(slot);
      }
    }
  };
  using handler = std::function<uint64_t(arguments&)>;

  struct function {
    std::string name;
    uint64_t self;
    handler body;
  };
  struct handle {
    std::string device_path;
    std::map<std::string, uint64_t> protocols;
  };

  template <typename Body, typename... Parameters>
  static handler unpacking(Body body, uint64_t (Body::*)(Parameters...) const) {
    return [body]([[maybe_unused]] arguments& passed) {
      return std::apply(body, std::tuple<Parameters...>{passed.next<Parameters>()...});
    };
  }

  void add_function(uint64_t member, const char* name, uint64_t self, handler body);
  uint64_t injected_status(const std::string& name) const;
  void set_memory_type(descriptor range);
  uint64_t allocate_pages(uint32_t how, uint32_t type, uint64_t size, uint64_t address_pointer);
  void define_page_services(uint64_t services);
  void define_pool_services(uint64_t services);
  void define_handle_services(uint64_t services);
  void define_event_services(uint64_t services);
  void define_image_services(uint64_t services);
  void define_variable_services(uint64_t services);
  void define_consoles();

  std::deque<function> functions_;
  std::map<uint64_t, handle> handles_;
  std::vector<std::pair<std::string, uint64_t>> tables_;
  std::map<std::pair<std::string, size_t>, uint64_t> failures_;  // No name: any call.
  uint64_t arena_start_, arena_next_;
  uint64_t map_key_ = 1, key_event_ = 0, timer_microseconds_ = 0;
};

}  // namespace boot::sim
