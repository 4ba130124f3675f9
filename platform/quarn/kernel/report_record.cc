// The kernel's report on the boot record and its nodes.

#include "kernel/checksum.h"
#include "kernel/report.h"

namespace quarn {
namespace {

// Packed, since the ranges lie 20 bytes apart; natural alignment would pad each to 24 and misplace
// every range after the first.
struct [[gnu::packed]] ram_range {
  uint64_t start, size;
  uint32_t type;
};

// Takes 82 bytes. The members unread and device_path are not reported, but they keep the later
// fields and the next disk in place.
struct [[gnu::packed]] disk {
  uint8_t drive, version;
  uint8_t unread[22];
  uint64_t sector_count;
  uint16_t sector_size;
  uint8_t device_path[48];
};

struct [[gnu::packed]] node_head {
  uint64_t next;
  uint32_t type, length;
};
constexpr uint32_t more_ram_node = 1, option_rom_node = 3;

// The image follows these 48 bytes directly, which is where report_option_rom looks for it.
struct [[gnu::packed]] option_rom_head {
  uint16_t vendor, device;
  uint32_t padding;
  uint64_t size, location[4];
};

void report_ram(uint64_t address, uint64_t count) {
  for (const ram_range& range : physical_array<ram_range>(address, count)) {
    report("memory", "start ", hex{range.start}, " size ", hex{range.size}, " type ", range.type);
  }
}

void report_screen(boot_record record) {
  using namespace field;
  report("screen", "kind ", hex{record[video_kind]}, " request ", hex{record[video_mode_request]},
         " mode ", record[video_mode], " columns ", record[text_columns], " rows ",
         record[text_rows]);
  // The base joins two halves, so a frame buffer above 4 GiB counts even when its low half is 0.
  if (record[fb_base]) {
    report("frame buffer", "base ", hex{record[fb_base]}, " width ", record[fb_width], " height ",
           record[fb_height], " depth ", record[fb_depth], " line ", record[fb_line_length]);
  }
  if (record[edid_start]) report("edid", hex{record[edid_start]});
}

void report_disks(boot_record record) {
  // The array is part of the record, so its physical address is the record's own plus the offset.
  for (const disk& found :
       physical_array<disk>(record.address + field::disks, record[field::disk_count])) {
    report("disk", "drive ", hex{found.drive}, " version ", hex{found.version}, " sectors ",
           found.sector_count, " of ", found.sector_size);
  }
  for (const uint32_t signature :
       physical_array<uint32_t>(record.address + field::mbr_signatures, record[field::mbr_count])) {
    report("mbr signature", hex{signature});
  }
}

void report_option_rom(uint64_t address) {
  const auto& rom = physical<option_rom_head>(address);
  // The image's size comes from this head and not from the length of the node around it.
  report("option rom", "vendor ", hex{rom.vendor}, " device ", hex{rom.device}, " ",
         summary{physical_array<uint8_t>(address + sizeof(rom), rom.size)});
}

void report_nodes(boot_record record) {
  // Each next is a physical address, and 0 ends the list.
  for (uint64_t address = record[field::first_node]; address;) {
    // A reference into mapped memory: next is read through it only after the payload has been
    // mapped and reported, so earlier mappings must stay valid.
    const auto& node = physical<node_head>(address);
    const uint64_t payload = address + sizeof(node);
    report("node", "type ", hex{node.type}, " ",
           summary{physical_array<uint8_t>(payload, node.length)});
    // The division drops a remainder: a length of 40 gives two ranges, and so does 45.
    if (node.type == more_ram_node) report_ram(payload, node.length / sizeof(ram_range));
    if (node.type == option_rom_node) report_option_rom(payload);
    address = node.next;
  }
}

}  // namespace

void report_record(boot_record record) {
  using namespace field;
  report("record", "address ", hex{record.address}, " loader ", hex{record[loader_type]}, " flags ",
         hex{record[header_flags]}, " extended ", hex{record[header_flags_ext]}, " marker ",
         record[scrub_marker]);
  report("command line", record.command_line());
  if (!record.initrd().empty()) {
    report("initrd", "address ", hex{record[initrd_address]}, " ", summary{record.initrd()});
  }
  if (record[rsdp]) {
    constexpr std::string_view signature = "RSD PTR ";
    // The signature in memory has no terminating zero, so the view is given its length of 8.
    const std::string_view found(physical_array<char>(record[rsdp], signature.size()).data(),
                                 signature.size());
    report("rsdp", "address ", hex{record[rsdp]}, " signature ",
           found == signature ? "ok" : "wrong");
  }
  if (record[cc_blob]) report("cc blob", hex{record[cc_blob]});
  report_screen(record);
  report_disks(record);
  report("high memory kib", record[high_memory_kib]);
  report_ram(record.address + ram_map, record[ram_map_count]);
  report_nodes(record);
}

}  // namespace quarn
