// Pages that change between private and shared, by PVALIDATE or through the service module.

#include "early/sev/page_state.h"

#include <sys/mman.h>

#include "early/confidential/guest.h"
#include "early/sev/ghcb.h"
#include "early/sev/page_bits.h"
#include "early/sev/setup.h"

namespace boot {
namespace {

using sim::msr_request;
using state = sim::sev_platform::page;
namespace mode = sim::sev_mode;

constexpr uint64_t encrypted = bit(sim::sev_platform::encryption_bit);
constexpr uint64_t small_page_flags = 0x163;
constexpr uint64_t some_page = 32 * mib + 5 * page_size;

TEST(page_state, one_page_is_shared_and_taken_back) {
  for (const bool with_service_module : {false, true}) {
    SCOPED_TRACE(with_service_module);
    sev_guest guest(mode::snp);
    if (with_service_module) guest.give_service_module();
    guest.start();
    // Stands for a GHCB in use. Page state changes go through the same MSR and have to put this
    // value back.
    const uint64_t ghcb_in_use = guest.pc.msrs[ghcb_msr] = 0x7000;

    ASSERT_EQ(page_clear_enc(some_page + 0x123), 0);
    EXPECT_EQ(guest.host.state_of(some_page), state::hypervisors);
    // These are the 512 small pages of the large page that had to be split; the neighbours must
    // keep their encryption bit and flags.
    for (uint64_t page = 32 * mib; page < 34 * mib; page += page_size) {
      ASSERT_EQ(guest.host.page_entry(page),
                page | small_page_flags | (page == some_page ? 0 : encrypted));
    }
    // One flush for each 64-byte cache line: 4096 / 64 = 64, the last at offset 4032.
    ASSERT_EQ(guest.pc.flushed_lines.size(), 64);
    EXPECT_EQ(guest.pc.flushed_lines.back(), some_page + page_size - 64);

    ASSERT_EQ(page_set_enc(some_page), 0);
    EXPECT_EQ(guest.host.state_of(some_page), state::validated);
    EXPECT_EQ(guest.host.page_entry(some_page), some_page | small_page_flags | encrypted);
    EXPECT_EQ(guest.pc.flushed_lines.size(), 128);
    EXPECT_EQ(guest.pc.msrs[ghcb_msr], ghcb_in_use);
  }
}

TEST(page_state, the_shared_translation_is_flushed_before_the_page_is_validated) {
  sev_guest guest(mode::snp);
  guest.start();
  ASSERT_EQ(page_clear_enc(some_page), 0);

  constexpr uint64_t mark = bit(3);  // A load of CR3 removes it.
  guest.pc.cr3 |= mark;
  // Looks at CR3 at the moment of validation: without a reload before it, PVALIDATE could still go
  // through the stale shared translation. The handler copied here does the actual work.
  guest.pc.on_pvalidate = [&, pvalidate = guest.pc.on_pvalidate](uint64_t page, bool validate) {
    EXPECT_FALSE(guest.pc.cr3 & mark);
    return pvalidate(page, validate);
  };
  ASSERT_EQ(page_set_enc(some_page), 0);
  EXPECT_EQ(guest.host.state_of(some_page), state::validated);
}

TEST(page_state, without_snp_only_the_mapping_changes) {
  sev_guest guest(mode::es);
  guest.start();
  // The start made requests of its own, and the list must show only those of the two changes
  // below.
  guest.host.msr_requests.clear();
  ASSERT_EQ(page_clear_enc(some_page), 0);
  EXPECT_EQ(guest.host.page_entry(some_page), some_page | small_page_flags);
  ASSERT_EQ(page_set_enc(some_page), 0);
  EXPECT_THAT(guest.host.msr_requests, testing::IsEmpty());
}

TEST(page_state, only_the_code_and_the_error_of_a_response_count) {
  sev_guest guest(mode::snp);
  guest.start();
  // The low 12 bits hold the expected code, 0x015, and the upper 32 the error, here 0. Bits 12 to
  // 31 are set and have to be ignored.
  guest.host.false_responses[msr_request::page_state] = 0xfffff015;
  EXPECT_EQ(guest.pc.run([] { snp_page_shared(some_page); }), sim::outcome::returned);
}

TEST(page_state, a_validated_page_is_read_unless_the_cache_is_coherent) {
  for (const bool coherent : {false, true}) {
    sev_guest guest(mode::snp);
    // With this bit the processor says that no cache lines need to be evicted after validation, so
    // the read is left out.
    if (coherent) guest.pc.cpuid(sim::sev_platform::encryption_leaf).ebx |= bit(31);
    guest.host.withhold(some_page, some_page + page_size);
    ASSERT_TRUE(snp_active());
    snp_range_private(some_page, some_page + page_size);

    // The host maps the simulated RAM when it is first touched.
    unsigned char is_mapped = 0;
    // mincore sets bit 0 for a resident page, so it shows whether the guest has read the page
    // without the test touching it.
    ASSERT_EQ(mincore(at(some_page), page_size, &is_mapped), 0);
    EXPECT_EQ(is_mapped & 1, !coherent);
  }
}

TEST(service_call, is_repeated_while_the_module_is_busy_and_restores_the_interrupt_flag) {
  constexpr uint64_t incomplete = 0x80000000, busy = 0x80000007;
  for (const bool interrupts : {false, true}) {
    sev_guest guest(mode::snp);
    guest.give_service_module();
    guest.start();
    guest.pc.interrupts = interrupts;
    // Two refusals and then a success make three runs of the module for one page.
    guest.host.service_refusals = {busy, incomplete};
    snp_page_shared(some_page);
    EXPECT_EQ(guest.host.state_of(some_page), state::hypervisors);
    EXPECT_EQ(std::ranges::count(guest.host.msr_requests, msr_request::run_level), 3);
    EXPECT_EQ(guest.pc.interrupts, interrupts);
  }
}

TEST(ghcb_page, is_shared_while_it_is_in_use_and_the_kernel_inherits_nothing) {
  sev_guest guest(mode::snp);
  guest.start();
  const uint64_t page = ghcb_page_address();
  // Filled with a value other than zero, so that the zeros below prove that activation cleared the
  // page.
  std::fill_n(at<uint8_t>(page), page_size, 0xee);
  ASSERT_EQ(address_of(ghcb_activate()), page);
  EXPECT_EQ(std::count(at<uint8_t>(page), at<uint8_t>(page + page_size), 0), page_size);
  EXPECT_EQ(guest.host.registered_ghcb, page);
  EXPECT_EQ(guest.host.state_of(page), state::hypervisors);

  idt_teardown();
  EXPECT_EQ(guest.host.state_of(page), state::validated);
  // The page is private again but not present, 0x163 without bit 0 being 0x162, so a late access
  // faults.
  EXPECT_EQ(guest.host.page_entry(page), page | encrypted | (small_page_flags & ~page::present));
}

TEST(ghcb_page, a_guest_that_has_used_it_needs_rdrand) {
  sev_guest guest(mode::es);
  // Hides RDRAND, whose bit is in ECX, before the guest starts.
  guest.pc.cpuid(cpuid::features).ecx = 0;
  guest.pc.open_console();
  guest.start();
  // The GHCB has not been used yet, so there is nothing to refuse; after ghcb_activate the same
  // call halts the guest.
  EXPECT_EQ(guest.pc.run(ghcb_retire), sim::outcome::returned);
  ghcb_activate();
  EXPECT_EQ(guest.pc.run(ghcb_retire), sim::outcome::halted);
  EXPECT_EQ(guest.pc.console(), fatal_text("RDRAND instruction not supported - no trusted source "
                                           "of randomness available\n"));
}

}  // namespace
}  // namespace boot
