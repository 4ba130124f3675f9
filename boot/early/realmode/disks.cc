#include "early/realmode/disks.h"

#include "early/realmode/bios.h"
#include "early/realmode/cmdline.h"
#include "early/realmode/console.h"
#include "early/realmode/cpu.h"
#include "early/realmode/record.h"
#include "early/realmode/text.h"

namespace boot::realmode {
namespace {

constexpr uint8_t first_hard_disk = 0x80;

constexpr uint16_t read_one_sector = 0x0201;
constexpr uint16_t query_geometry = 0x0800;
constexpr uint16_t query_extensions = 0x4100;
constexpr uint16_t query_parameters = 0x4800;

constexpr uint16_t extensions_question = 0x55aa;
constexpr uint16_t extensions_answer = 0xaa55;
constexpr uint16_t cylinder_0_sector_1 = 0x0001;

struct [[gnu::packed]] master_boot_record {
  uint8_t code[0x1b8];
  uint32_t signature;
  uint8_t partitions[0x42];
  uint16_t mark;
};
static_assert(sizeof(master_boot_record) == 512);
constexpr uint16_t boot_sector_mark = 0xaa55;

enum class probe_extent { nothing, without_signatures, everything };

probe_extent requested_extent() {
  char value[8];
  const int32_t length = realmode_cmdline_value("edd", value);
  if (length <= 0 || length >= static_cast<int32_t>(sizeof(value))) return probe_extent::everything;
  if (text_equal(value, "off")) return probe_extent::nothing;
  if (text_equal(value, "skipmbr") || text_equal(value, "skip")) {
    return probe_extent::without_signatures;
  }
  return probe_extent::everything;
}

// Off the stack: disk services need more of it than any other.
disk_info_record disk;

// Fills `disk`, or leaves it zero when the drive has no extensions.
bool describe_drive(uint8_t drive) {
  disk = {};
  bios_regs regs = bios_query(bios_service::disk,
                              {.ax = query_extensions, .bx = extensions_question, .dx = drive});
  if (regs.carry() || regs.bx != extensions_answer) return false;
  disk.drive = drive;
  disk.extension_version = regs.ah;
  disk.interface_support = regs.cx;

  disk.parameters.length = sizeof(disk.parameters);
  realmode_regs_init(regs);
  regs.ax = query_parameters;
  regs.dl = drive;
  regs.si = cpu::near_offset(&disk.parameters);
  bios_call(bios_service::disk, &regs, nullptr);

  realmode_regs_init(regs);
  regs.ax = query_geometry;
  regs.dl = drive;
  regs.es = 0;  // Some BIOSes need es:di to be null.
  bios_call(bios_service::disk, &regs, &regs);
  if (!regs.carry()) {
    // The two top bits of the sector byte belong to the cylinder.
    disk.legacy_max_cylinder = join_bytes(regs.cl >> 6, regs.ch);
    disk.legacy_max_head = regs.dh;
    disk.legacy_sectors_per_track = regs.cl & 0x3f;
  }
  return true;
}

// Borrows the heap, which nobody uses yet. Null when there is no room or the read fails.
const master_boot_record* read_first_sector(uint8_t drive, uint32_t sector_size) {
  if (!loader_gave_heap()) return nullptr;

  // An aligned sector does not cross a 64 KiB boundary, which DMA could not follow.
  const uint32_t heap = linear_address({cpu::setup_end_offset(), cpu::setup_segment()});
  const uint32_t start = cpu::setup_end_offset() + (sector_size - heap % sector_size) % sector_size;
  const uint32_t size = max<uint32_t>(sector_size, sizeof(master_boot_record));
  if (start + size > realmode_record.load_header.setup_heap_end) return nullptr;

  void* buffer = cpu::near_pointer(start);
  __builtin_memset(buffer, 0, size);
  const bios_regs answer = bios_query(bios_service::disk, {.ax = read_one_sector,
                                                           .bx = static_cast<uint16_t>(start),
                                                           .cx = cylinder_0_sector_1,
                                                           .dx = drive});
  return answer.carry() ? nullptr : static_cast<const master_boot_record*>(buffer);
}

void record_signature(uint8_t slot) {
  const uint32_t reported_size = disk.parameters.bytes_per_sector;
  const master_boot_record* sector = read_first_sector(
      first_hard_disk + slot, reported_size ? reported_size : sizeof(master_boot_record));
  if (!sector) return;
  realmode_record.mbr_signatures[slot] = sector->signature;
  if (sector->mark == boot_sector_mark) realmode_record.mbr_signature_count = slot + 1;
}

}  // namespace

void realmode_edd_probe() {
  const probe_extent extent = requested_extent();
  if (extent == probe_extent::nothing) return;

  // Some BIOSes hang here, so the user is told the way around beforehand.
  const bool quiet = cmdline_has("quiet");
  if (!quiet) realmode_puts("Probing EDD (edd=off to disable)... ");
  for (uint32_t slot = 0; slot < mbr_signature_capacity; ++slot) {
    uint8_t& count = realmode_record.disk_info_count;
    if (describe_drive(first_hard_disk + slot) && count < disk_info_capacity) {
      realmode_record.disk_info[count++] = disk;
    }
    if (extent == probe_extent::everything) record_signature(slot);
  }
  if (!quiet) realmode_puts("ok\n");
}

}  // namespace boot::realmode
