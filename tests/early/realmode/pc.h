// A simulated PC with a BIOS, behind the setup's processor layer. A test makes one, adjusts it,
// runs the setup on it and looks at what happened.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "early/realmode/bios.h"
#include "early/realmode/cpu.h"
#include "early/realmode/record.h"
#include "early/realmode/video/vbe.h"

namespace boot::realmode::sim {

// Not a multiple of any sector size.
inline constexpr uint16_t setup_segment = 0x1003;
inline constexpr uint16_t setup_end = 0x6000;
inline constexpr uint32_t command_line_address = 0x30005;

enum class outcome { halted, entered_protected_mode };

struct port_write {
  uint16_t port, value;
  bool operator==(const port_write&) const = default;
};

struct uart {
  bool ready = true;
  uint16_t divisor = 0;
  uint8_t line_control = 0, interrupt_enable = 0xff, fifo_control = 0xff, modem_control = 0xff;
  int status_reads = 0;
  std::string sent;
};

struct disk {
  bool extensions = true;
  bool readable = true;
  uint16_t sector_size = 512;
  uint32_t signature = 0;
  uint16_t mark = 0xaa55;
};

struct a20_gate {
  bool open = true;
  // What opens it.
  bool by_bios = false, by_controller = false, by_fast_gate = false;
  int lag = 0;  // Delays between the request and its effect.
  uint8_t controller_status = 0;
  int unread_bytes = 0;  // In the controller.
};

enum class adapter { cga, ega, vga };

struct bios_mode {
  uint8_t columns, rows;
  bool graphics = false;
  bool monochrome = false;  // Mode 7 always is.
};

struct video_board {
  sim::adapter adapter = adapter::vga;
  std::map<uint8_t, bios_mode> modes{{3, {80, 25}}, {7, {80, 25}}};
  std::optional<uint8_t> unknown_mode_gives;  // Default: the request is ignored.

  uint16_t vbe_version = 0;  // 0: no VESA BIOS.
  std::map<uint16_t, vbe_mode_info> vbe_modes;
  std::optional<far_pointer> vbe_list;  // Default: the keys of vbe_modes, in the caller's buffer.
  bool wide_dac = false;
  uint8_t dac_width_given = 8;  // The answer to a request for 8 bits.
  bool vbe_set_fails = false;

  uint8_t mode = 3;
  uint16_t vbe_mode = 0;
  uint16_t scan_lines = 400;
  uint16_t cursor = 0, cursor_shape = 0x0607;
  uint8_t misc_output = 0x67;
  std::map<uint8_t, uint8_t> crtc;
  // The attribute controller: its registers, its index with the palette-address-source bit, and
  // whether its flip-flop expects data. The setup writes no data there, and leaves the screen on.
  std::array<uint8_t, 0x15> attribute{};
  uint8_t attribute_index = 0x20;
  bool attribute_data_next = true;
  std::vector<port_write> attribute_writes;
  int bios_calls_on_blank_screen = 0;
  std::vector<uint8_t> modes_set;

  // The scan lines on display, by the CRTC's registers.
  int lines_shown() { return (crtc[0x12] | (crtc[7] & 0x02) << 7 | (crtc[7] & 0x40) << 3) + 1; }
};

// Making one is a power-on and a load: memory holds junk, the setup's variables are fresh, and the
// loader has given a heap and an empty command line. There is one at a time.
class pc {
 public:
  pc();
  pc(const pc&) = delete;
  ~pc();

  static pc& current();

  // Runs the whole setup.
  outcome boot();
  // Runs only what all of its other steps need.
  void start();

  // Memory.
  void* bytes(far_pointer place, size_t size);
  uint8_t* linear(uint32_t address) { return memory_.data() + address; }
  uint8_t* in_setup(uint16_t offset) { return linear(linear_address({offset, setup_segment})); }
  // Gives one of the setup's variables an offset in its segment.
  uint16_t offset_of(void* object);

  // The loader.
  load_header& header() { return *reinterpret_cast<load_header*>(in_setup(load_header_offset)); }
  void set_command_line(const std::string& text, uint32_t address = command_line_address);
  uint16_t stack_pointer = 0xe000;

  // The processor: by default one that will do. Leaves that are not here read as zero.
  bool has_cpuid = true;
  std::map<uint32_t, cpu::cpuid_result> leaves;
  std::map<uint32_t, uint64_t> msrs;  // Using one that is not here fails the test.
  std::function<void()> on_msr_write = [] {};
  void set_vendor(const char (&name)[13]);
  uint32_t cr0 = 0;
  bool interrupts = true;
  cpu::table_pointer gdt{}, idt{0x3ff, 0};

  // The devices.
  std::map<uint16_t, uart> uarts{{0x3f8, {}}, {0x2f8, {}}, {0x3e8, {}}};
  a20_gate a20;
  video_board video;
  uint16_t& cell(int column, int row);
  void set_video_mode(uint8_t number);
  uint8_t read_port(uint16_t port);
  void write_port(uint16_t port, uint16_t value, bool word);

  // The BIOS.
  void interrupt(bios_service service, bios_regs& regs);
  std::vector<ram_map_entry> ram_map;
  std::map<uint8_t, disk> disks;
  std::deque<char> keys_typed_early;  // Waiting from the start.
  std::deque<char> keys;              // Typed once the setup watches the clock.
  int clock_reads = 0;                // Three to the second.
  // Sees each answer to int 15h, and may change it.
  std::function<void(uint16_t function, bios_regs& answer)> on_system = [](auto, auto&) {};

  // What the setup did.
  std::string teletype;
  std::string output() const;           // That, without carriage returns.
  std::vector<port_write> port_writes;  // Except to the UARTs, the video board and the delay port.
  std::vector<uint32_t> hook_calls;
  uint32_t entry = 0, entry_record = 0;

 private:
  void request_a20(bool works);
  void system_service(bios_regs& regs);
  void disk_service(bios_regs& regs);
  void keyboard_service(bios_regs& regs);
  void video_service(bios_regs& regs);
  void vbe_service(bios_regs& regs);
  void load_font(uint8_t height);
  std::optional<uint8_t> read_video_port(uint16_t port);
  bool write_video_port(uint16_t port, uint16_t value, bool word);

  std::vector<uint8_t> memory_;
  std::vector<void*> variables_;
  int a20_countdown_ = 0;
  uint8_t controller_command_ = 0;
  uint8_t video_index_ = 0;
};

}  // namespace boot::realmode::sim
