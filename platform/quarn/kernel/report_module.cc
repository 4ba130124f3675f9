// The kernel's trial of a module that it was handed as its initrd: load, send, count, unload.

#include "kernel/console.h"
#include "kernel/heap.h"
#include "kernel/report.h"
#include "quarn/loader.h"
#include "quarn/network.h"

namespace quarn {

namespace {

constexpr std::string_view elf_magic = "\177ELF";

// Ethernet frames, without their check sequence.
constexpr uint32_t shortest_frame = 60, longest_frame = 1514;

// All the kernel's own memory is executable.
uint8_t module_area[64 * 1024];

// What the sender knows, to hold against the device's counters.
struct {
  uint64_t packets, bytes, stamped, released;
} tally;

constexpr packet_sender tallying_sender{
    .stamped = [](packet&, time_stamp) { ++tally.stamped; },
    .released = [](packet&) { ++tally.released; },
};

void report_device(const network_device& dev) {
  report("device", "name ", dev.name, " address ", hex_bytes{dev.address}, " mtu ", dev.mtu,
         " flags ", hex{dev.interface_flags}, " carrier ", dev.carrier ? "on" : "off");
}

// Each frame is a byte longer than the one before, and every tenth asks for a time stamp.
void send_frames(network_device& dev, unsigned count) {
  static const uint8_t frame[longest_frame] = {};
  constexpr unsigned stamp_interval = 10;

  tally = {};
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t length = shortest_frame + i % (longest_frame - shortest_frame + 1);
    packet sent{};
    sent.data = frame;
    sent.length = length;
    sent.sender = &tallying_sender;
    if (i % stamp_interval == 0) sent.shared.transmit_flags = transmit_flag::software_stamp;
    if (device_transmit(dev, sent) != transmit_status::sent) break;
    ++tally.packets;
    tally.bytes += length;
  }
  report("sent", "name ", dev.name, " packets ", tally.packets, " bytes ", tally.bytes, " stamped ",
         tally.stamped, " released ", tally.released);
}

void report_counters(network_device& dev) {
  const link_statistics stats = device_statistics(dev);
  report("counters", "name ", dev.name, " packets ", stats.transmitted_packets, " bytes ",
         stats.transmitted_bytes, " received ", stats.received_packets);
}

void try_devices() {
  // No two devices get the same load, so counters that are mixed up show.
  constexpr unsigned load_step = 100;
  unsigned load = 0;
  for (auto* dev = first_device(); dev; dev = dev->next) report_device(*dev);
  for (auto* dev = first_device(); dev; dev = dev->next) send_frames(*dev, load += load_step);
  for (auto* dev = first_device(); dev; dev = dev->next) report_counters(*dev);
}

void report_refusal(const module_refusal& refusal) {
  if (refusal.error) {
    report("module refused", refusal.reason, ": error ", refusal.error);
  } else if (!refusal.subject.empty()) {
    report("module refused", refusal.reason, ": \"", refusal.subject, "\"");
  } else {
    report("module refused", refusal.reason);
  }
}

module_refusal try_module(std::span<const uint8_t> file, std::string_view command_line) {
  const module_record* module = nullptr;
  if (const auto refusal = module_link(file, module_area, module)) return refusal;
  if (const auto refusal = module_start(*module, command_line)) return refusal;
  report("module loaded", module->name);
  try_devices();
  module->exit();
  report("module unloaded", module->name);
  return {};
}

}  // namespace

void report_module(boot_record record) {
  const std::span<const uint8_t> file = record.initrd();
  if (file.size() < elf_magic.size() ||
      __builtin_memcmp(file.data(), elf_magic.data(), elf_magic.size()) != 0) {
    return;
  }
  if (const auto refusal = try_module(file, record.command_line())) report_refusal(refusal);

  unsigned devices = 0;
  for (auto* dev = first_device(); dev; dev = dev->next) ++devices;
  report("left behind", "devices ", devices, " blocks ", heap_blocks_in_use());
}

}  // namespace quarn
