// The protocols and tables that a test can give the simulated firmware. Making one installs it. Its
// members say how it behaves and what was done to it, and it must stay where it is.
#pragma once

#include <array>
#include <set>

#include "sim/firmware.h"

namespace boot::sim {

// Device paths.
std::string path_node(uint8_t type, uint8_t subtype, const std::string& data = {});
std::string file_node(std::u16string_view name);
std::string end_node();

struct volume {
  volume(firmware& fw, uint64_t handle);

  std::map<std::u16string, std::string> files;
  std::map<std::u16string, uint64_t> claimed_sizes;  // What GetInfo reports for those files.
  uint64_t largest_read = 0;

 private:
  uint64_t open(firmware& fw, const std::string* contents, uint64_t claimed_size = 0);
  std::map<uint64_t, uint64_t> positions_;
};

// A text that it does not know becomes a single file node.
struct path_converter {
  explicit path_converter(firmware& fw);
  std::map<std::u16string, std::string> paths;
};

// A loader's LOAD_FILE2.
struct offered_initrd {
  offered_initrd(firmware& fw, std::string contents);
};

struct random_generator {
  explicit random_generator(firmware& fw);
  uint64_t value = 0x5252525252525252;  // The output repeats it.
  std::vector<std::string> algorithms;  // As asked for: "raw" or "default".
};

struct measurement {
  enum kind { tpm, confidential };
  struct event {
    std::string request, data;
    bool operator==(const event&) const = default;
  };
  static constexpr uint32_t register_of_pcr_9 = 3;  // When confidential.

  measurement(firmware& fw, kind protocol);

  // The entries of the logs.
  static std::string sha1_event(uint32_t type, const std::string& data);
  static std::string spec_id_event();  // It declares SHA-1 and SHA-256.
  static std::string agile_event(const std::string& data, uint16_t second_algorithm = 0x0b);
  void set_final_events(const std::vector<std::string>& entries);

  std::map<uint32_t, std::vector<std::string>> logs;  // By format.
  std::set<uint32_t> unplaced_logs;  // Formats that GetEventLog accepts, and gives no location.
  std::vector<event> events;

 private:
  firmware& fw_;
  kind protocol_;
};

// One line for each change, in hexadecimal: "set START+SIZE ATTRIBUTES", or "clear ...".
struct memory_attributes {
  explicit memory_attributes(firmware& fw);
  std::vector<std::string> changes;
};

struct dxe_services {
  explicit dxe_services(firmware& fw);
  uint64_t table;
  std::vector<descriptor> spaces{{2, 0, bit(52), memory::xp}};  // Of GCD types.
  std::vector<std::string> changes;
};

struct memory_acceptance {
  explicit memory_acceptance(firmware& fw);
};

struct display {
  struct mode {
    uint32_t width, height, format;
    std::array<uint32_t, 4> masks{};
  };
  static constexpr uint32_t rgb = 0, bgr = 1, bit_mask = 2, blt_only = 3;
  static constexpr uint32_t line_padding = 32;  // In pixels.

  display(firmware& fw, std::vector<mode> modes, uint64_t frame_buffer = 0xc0000000);
  void mark_as_console();
  void add_edid(bool active, const std::string& bytes);
  uint32_t current() const { return load<uint32_t>(state_ + 4); }

 private:
  firmware& fw_;
  uint64_t handle_, state_;
};

struct pci_function {
  static constexpr uint16_t vendor = 0x1af4, segment = 1, slot = 3, function = 4;

  pci_function(firmware& fw, uint8_t bus, uint16_t class_word, uint16_t command = 7);
  void set_rom(const std::string& image, uint64_t size);

  uint64_t handle;
  std::map<uint32_t, uint16_t> config;  // The device's number is 0x1000 + bus.

 private:
  firmware& fw_;
  uint64_t protocol_;
};

struct apple_properties {
  explicit apple_properties(firmware& fw, uint32_t version = 0x10000);
  std::string blob = "properties";
};

struct apple_set_os {
  apple_set_os(firmware& fw, uint64_t version);
  std::vector<std::string> told;
};

// SMBIOS structures, and the two ways to offer them. The table's entry point is returned.
std::string smbios_structure(uint8_t type, const std::vector<std::string>& strings);
void add_smbios_protocol(firmware& fw, const std::string& system_information);
uint64_t add_smbios_table(firmware& fw, const std::string& structures);

}  // namespace boot::sim
