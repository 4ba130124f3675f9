#include "early/sev/ghcb.h"

#include "core/cpu_caps.h"
#include "core/fatal.h"
#include "core/memory.h"
#include "early/decoder/insn.h"
#include "early/sev/page_bits.h"
#include "early/sev/status.h"

namespace boot {
namespace {

ghcb ghcb_page;
[[gnu::section(".data")]] ghcb* ghcb_ptr = nullptr;  // Not null while the page is shared.

size_t index_of(ghcb_field field) { return static_cast<size_t>(field) / sizeof(uint64_t); }

void exit_to_hypervisor(ghcb& page, ghcb_exit exit_code, uint64_t info1, uint64_t info2) {
  page.set(ghcb_field::exit_code, static_cast<uint64_t>(exit_code));
  page.set(ghcb_field::exit_info1, info1);
  page.set(ghcb_field::exit_info2, info2);
  cpu::write_msr(ghcb_msr, address_of(&page));
  cpu::vmgexit();
}

}  // namespace

void ghcb::start_request() {
  fields[index_of(ghcb_field::exit_code)] = 0;
  for (volatile uint64_t& word : valid_bitmap) word = 0;
}

void ghcb::set(ghcb_field field, uint64_t value) {
  const size_t index = index_of(field);
  fields[index] = value;
  valid_bitmap[index / 64] = valid_bitmap[index / 64] | bit(index % 64);
}

uint64_t ghcb::get(ghcb_field field) const { return fields[index_of(field)]; }

bool ghcb::is_valid(ghcb_field field) const {
  const size_t index = index_of(field);
  return valid_bitmap[index / 64] & bit(index % 64);
}

ghcb* ghcb_activate() {
  if (ghcb_ptr) return ghcb_ptr;
  if (page_clear_enc(address_of(&ghcb_page)) != 0) return nullptr;
  memset(&ghcb_page, 0, sizeof(ghcb_page));  // Without its key, the old content reads as noise.
  ghcb_ptr = &ghcb_page;
  insn_tables_init();
  if (sev_status_word & sev_status::snp) ghcb_register(address_of(&ghcb_page));
  return ghcb_ptr;
}

void ghcb_retire() {
  if (!ghcb_ptr) return;
  // Without RDRAND the kernel's only entropy would be clocks that the hypervisor controls. This is
  // the last moment at which we can say so.
  if (!cpu_has_cap(cpu_cap::rdrand)) {
    stub_fatal("RDRAND instruction not supported - no trusted source of randomness available\n");
  }
  ghcb_ptr = nullptr;
  if (page_set_enc(address_of(&ghcb_page)) != 0) stub_fatal("Can't map GHCB page encrypted");
  if (page_clear_present(address_of(&ghcb_page)) != 0) stub_fatal("Can't unmap GHCB page");
}

bool ghcb_page_test(uint64_t address) {
  return align_down(address, page_size) == ghcb_page_address();
}

uint64_t ghcb_page_address() { return address_of(&ghcb_page); }

bool ghcb_exit_call(ghcb& page, ghcb_exit exit_code, uint64_t info1, uint64_t info2) {
  constexpr uint32_t standard_usage = 0;
  page.usage = standard_usage;
  page.protocol_version = ghcb_protocol_version();
  exit_to_hypervisor(page, exit_code, info1, info2);
  // A request to raise an exception is a failure like any other.
  return low_half(page.get(ghcb_field::exit_info1)) == 0;
}

void ghcb_terminate(ghcb& page, sev_reason reason, uint64_t detail) {
  page.start_request();
  exit_to_hypervisor(page, ghcb_exit::termination, reason_set(reason) | reason_code(reason) << 4,
                     detail);
  cpu::halt_forever();
}

}  // namespace boot
