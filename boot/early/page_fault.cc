// Memory is mapped when it is first touched, so no other code of the legacy road need think of it.

#include "core/console.h"
#include "core/cpu.h"
#include "core/fatal.h"
#include "early/exceptions.h"
#include "early/ident_map.h"
#include "early/image_layout.h"
#include "early/sev/ghcb.h"

namespace boot {
namespace {

// Bits of the error code that a merely missing page does not have.
constexpr uint64_t page_was_present = bit(0);
constexpr uint64_t from_user_mode = bit(2);
constexpr uint64_t reserved_bit_set = bit(3);

[[noreturn]] void pf_report_halt(const char* message, uint64_t error_code, uint64_t fault_address,
                                 uint64_t rip) {
  con_write_text(message);
  con_write_text("\nError Code: ");
  con_write_hex64(error_code);
  con_write_text("\nCR2: 0x");
  con_write_hex64(fault_address);
  con_write_text("\nRIP relative to _head: 0x");
  con_write_hex64(rip - address_of(image_start));
  con_write_text("\n");
  stub_fatal("Stopping.\n");
}

}  // namespace

void pf_handler(exc_frame& frame, uint64_t error_code) {
  const uint64_t address = cpu::read_cr2();
  const uint64_t start = align_down(address, large_page_size);

  if (error_code & (page_was_present | from_user_mode | reserved_bit_set)) {
    pf_report_halt("Unexpected page-fault:", error_code, start, frame.rip);
  }
  // That page is unmapped on purpose once it is retired.
  if (ghcb_page_test(address)) {
    pf_report_halt("Page-fault on GHCB page:", error_code, start, frame.rip);
  }
  ident_map_add(start, start + large_page_size);
}

}  // namespace boot
