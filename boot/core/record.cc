#include "core/record.h"

#include "core/memory.h"

namespace boot {
namespace {

struct byte_range {
  uint32_t offset, length;
};

#define FIELD(name) \
  byte_range { offsetof(boot_record, name), sizeof(boot_record::name) }

constexpr byte_range boot_record_keep_ranges[] = {
    FIELD(screen_record),   FIELD(loader_area_040),
    FIELD(loader_area_058), FIELD(bios_gsic_result),
    FIELD(loader_area_080), FIELD(loader_area_090),
    FIELD(loader_area_0a0), FIELD(loader_area_0b0),
    FIELD(firmware_info),   FIELD(high_memory_kib),
    FIELD(scratch),         FIELD(ram_map_count),
    FIELD(disk_info_count), FIELD(mbr_signature_count),
    FIELD(mbr_signatures),  FIELD(secure_boot_state),
    FIELD(load_header),     FIELD(ram_map),
    FIELD(disk_info),       FIELD(cc_blob_phys),
};

#undef FIELD

uint8_t scrub_page[sizeof(boot_record)];

}  // namespace

boot_record* boot_record_ptr;

void boot_record_scrub_if_marked(boot_record& record) {
  if (!record.scrub_marker) return;
  memset(scrub_page, 0, sizeof(scrub_page));
  for (const auto [offset, length] : boot_record_keep_ranges) {
    memcpy(scrub_page + offset, at(address_of(&record) + offset), length);
  }
  memcpy(&record, scrub_page, sizeof(record));
}

}  // namespace boot
