#include "early/main.h"

#include "core/cmdline.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/payload.h"
#include "core/port_io.h"
#include "core/record.h"
#include "core/vga.h"
#include "early/acpi.h"
#include "early/exceptions.h"
#include "early/ident_map.h"
#include "early/kaslr.h"
#include "early/page_table.h"
#include "early/sev/status.h"
#include "early/tdx/tdx.h"
#include "early/unaccepted_table.h"

namespace boot {
namespace {

void record_encryption_request(load_header& header) {
  if (cmdline_word_pos("mem_encrypt=on") > cmdline_word_pos("mem_encrypt=off")) {
    header.header_flags_ext |= header_flag_ext::memory_encryption;
  }
}

void open_console(const screen_record& screen) {
  con_vga_setup(screen);
  port_io_install_defaults();
  tdx_detect_and_setup();
  // The screen is memory-mapped I/O, which the #VC handler does not emulate.
  if (sev_status_word & sev_status::sev_es) con_vga_disable();
  con_setup();
}

void check_destination(uint64_t output, uint64_t virtual_base, uint64_t footprint) {
  if (!is_aligned(output, kernel_alignment)) {
    stub_fatal("Destination physical address inappropriately aligned");
  }
  if (!is_aligned(virtual_base, kernel_alignment)) {
    stub_fatal("Destination virtual address inappropriately aligned");
  }
  if (boot_heap_area_address() >= four_level_physical_limit) {
    stub_fatal("Destination address too large");
  }
  if (virtual_base + footprint > kernel_mapping_area_size) {
    stub_fatal("Destination virtual address is beyond the kernel mapping area");
  }
}

}  // namespace

uint64_t stub_extract_main(boot_record* record, uint64_t output) {
  boot_record_ptr = record;
  record->load_header.header_flags &= ~header_flag::addresses_randomised;
  record_encryption_request(record->load_header);
  boot_record_scrub_if_marked(*record);

  open_console(record->screen_record);
  record->rsdp_address = acpi_rsdp_find();
  boot_heap_place();

  const uint64_t footprint = payload_footprint();
  uint64_t virtual_base = kernel_physical_link_address;
  kaslr_choose_addresses(address_of(payload_data), output, footprint, virtual_base);
  check_destination(output, virtual_base, footprint);

  if (unaccepted_table_find()) unaccepted_range_accept(output, footprint);
  const int64_t entry_offset = payload_unpack(output, virtual_base, stub_fatal);
  // Page faults have mapped what was written. The kernel's zero-initialised data may lie beyond.
  ident_map_add(output, output + footprint);

  nmi_report();  // Printing can raise page faults and #VC, so it needs the interrupt table.
  idt_teardown();
  return output + entry_offset;
}

}  // namespace boot
