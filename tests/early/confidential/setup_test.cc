// Finding out which kind of SEV guest we are.

#include "early/sev/setup.h"

#include <bit>

#include "early/confidential/guest.h"
#include "early/sev/cpuid.h"
#include "early/sev/service.h"
#include "early/sev/status.h"

namespace boot {
namespace {

using sim::msr_request;

namespace mode = sim::sev_mode;

// Runs SEV setup on a simulated machine and checks the state it leaves behind, such as enc_mask,
// sev_status_word, the blob address in the boot record and the protocol version. A test first
// arranges the machine, with its mode, CPUID, blob or tables, and then calls sev_setup or one of
// the guest's start methods. Where setup is expected to halt, the call goes through pc.run, which
// hands back the outcome, so the test can still look at the console or at the host's record.
constexpr uint64_t true_mask = bit(sim::sev_platform::encryption_bit);

TEST(sev_setup, changes_nothing_without_sev_in_cpuid) {
  for (const uint32_t leaf : {0x80000000, cpuid::encryption}) {
    sev_guest guest(mode::snp);
    guest.give_blob();
    guest.pc.cpuid(leaf).eax -= 1;  // One leaf too few, or the bit below SEV's.
    guest.pc.msrs.clear();
    // A nonzero address planted beforehand: finding zero below shows that setup cleared the field.
    guest.pc.record().cc_blob_phys = 1;
    sev_setup(&guest.pc.record());
    // The values are ORed together, so the result is zero only if each of them is.
    EXPECT_EQ(enc_mask | sev_status_word | guest.pc.record().cc_blob_phys | sev_status_read(), 0);
    EXPECT_FALSE(snp_active());
  }
}

TEST(sev_setup, asks_the_hypervisor_only_what_the_mode_needs) {
  // The first case, 0b110, has the ES and SNP bits but not bit 0, which says that SEV is on. The
  // word is still recorded, but there is no mask and the host is asked nothing.
  const struct {
    uint64_t status, mask;
    std::vector<msr_request> requests;
  } cases[] = {{0b110, 0, {}},
               {mode::plain, true_mask, {}},
               {mode::es, true_mask, {msr_request::information}},
               {mode::snp, true_mask, {msr_request::information, msr_request::features}}};
  for (const auto& [status, mask, requests] : cases) {
    SCOPED_TRACE(status);
    sev_guest guest(status);
    EXPECT_EQ(sev_status_read(), status);
    sev_setup(nullptr);
    EXPECT_EQ(sev_status_word, status);
    EXPECT_EQ(enc_mask, mask);
    EXPECT_EQ(guest.host.msr_requests, requests);
  }
}

TEST(sev_setup, takes_the_highest_common_protocol_version) {
  // The response holds the host's highest version from bit 48 and its lowest from bit 32. An offer
  // of 1 to 3 still gives 2, the most that the guest itself speaks.
  for (const auto& [highest, taken] : {std::pair{1UL, 1}, {2, 2}, {3, 2}}) {
    sev_guest guest(mode::es);
    guest.host.false_responses[msr_request::information] = highest << 48 | bit(32) | 0x001;
    sev_setup(nullptr);
    EXPECT_EQ(ghcb_protocol_version(), taken);
  }
}

TEST(sev_setup, later_exits_use_the_negotiated_protocol_version) {
  sev_guest guest(mode::es);
  guest.host.false_responses[msr_request::information] = 1UL << 48 | bit(32) | 0x001;
  guest.start();
  // Two exits, so that a version that is right just for the first request would not be enough.
  for (int exits = 0; exits < 2; ++exits) cpu::cpuid_leaf(cpuid::features);
  EXPECT_GE(guest.host.page_requests.size(), 2);
}

// A yes is remembered and a no is not: the answer follows the register from ES to SNP, but stays
// true when the register goes back.
TEST(sev_setup, snp_active_asks_again_until_it_can_say_yes) {
  sev_guest guest(mode::es);
  EXPECT_FALSE(snp_active());
  guest.pc.msrs[sim::sev_platform::status_msr] = mode::snp;
  EXPECT_TRUE(snp_active());
  guest.pc.msrs[sim::sev_platform::status_msr] = mode::es;
  EXPECT_TRUE(snp_active());
}

TEST(sev_setup, prefers_the_configuration_table_to_the_node) {
  sev_guest guest(mode::snp);
  // The node points to a page of its own, so the address found tells which source won.
  guest.add_blob_node(guest.pc.allocate(page_size));
  guest.give_blob();
  give_config_table(guest.pc,
                    std::bit_cast<efi_guid>(std::array{0x44c5cf26067b1f5f, 0x422d9177d7935485}),
                    address_of(guest.blob));
  guest.start();
  EXPECT_EQ(+guest.pc.record().cc_blob_phys, address_of(guest.blob));
  EXPECT_FALSE(sev_service_in_use());
}

TEST(sev_setup, an_empty_first_node_means_no_blob) {
  sev_guest guest(mode::snp);
  // Added ahead of the real blob, so a search that went on past the empty node would find an
  // address.
  guest.add_blob_node(0);
  guest.give_blob();
  guest.start();
  EXPECT_EQ(+guest.pc.record().cc_blob_phys, 0);
  EXPECT_EQ(enc_mask, true_mask);
}

TEST(sev_setup, takes_the_encryption_bit_from_the_table_and_not_the_hypervisor) {
  sev_guest guest(mode::snp);
  guest.give_blob();
  // The live CPUID now names bit 47 and so disagrees with the mask expected below.
  guest.pc.cpuid(cpuid::encryption).ebx = 47;
  guest.start_early();
  EXPECT_EQ(enc_mask, true_mask);
}

TEST(sev_setup, finds_the_service_module_and_shows_it_in_cpuid) {
  sev_guest guest(mode::snp);
  guest.give_service_module();
  guest.start_early();
  EXPECT_TRUE(sev_service_in_use());
  EXPECT_TRUE(cpu::cpuid_leaf(cpuid::encryption).eax & bit(28));
  EXPECT_TRUE(snp_active());  // Without the calling area's MSR, which this machine lacks.
}

TEST(sev_setup, halts_when_the_status_register_contradicts_the_blob) {
  sev_guest guest(mode::es);
  guest.give_blob();
  guest.pc.open_console();
  EXPECT_EQ(guest.pc.run([&] { guest.start_early(); }), sim::outcome::halted);
  EXPECT_EQ(guest.pc.console(),
            fatal_text("SEV-SNP supported indicated by CC blob, but not SEV status MSR."));
  // The version was already negotiated when setup halted.
  EXPECT_EQ(ghcb_protocol_version(), 2);
}

TEST(sev_setup, keeps_the_level_that_the_secrets_name_when_it_refuses_their_calling_area) {
  sev_guest guest(mode::snp);
  guest.give_service_module();
  // Moves the calling area by half a page, which breaks its page alignment.
  guest.secrets->secrets_svsm_caa += 0x800;
  EXPECT_EQ(guest.pc.run([&] { guest.start_early(); }), sim::outcome::halted);
  EXPECT_EQ(guest.host.ended, (sim::termination{1, 9}));
  EXPECT_TRUE(sev_service_in_use());
}

TEST(sev_setup, halts_when_cpuid_contradicts_the_blob) {
  sev_guest guest(mode::snp);
  guest.give_blob();
  guest.pc.open_console();
  int probes = 0;
  guest.pc.on_cpuid = [&](uint32_t leaf, uint32_t subleaf) {
    cpu::cpuid_result answer = guest.pc.cpuid(leaf, subleaf);
    // The first probe gets the true answer. Without it setup would take the machine for one
    // without SEV and never compare CPUID with the blob.
    if (leaf == cpuid::encryption && probes++ > 0) answer.eax = 0;
    return answer;
  };
  EXPECT_EQ(guest.pc.run([&] { sev_setup(&guest.pc.record()); }), sim::outcome::halted);
  EXPECT_EQ(guest.pc.console(), fatal_text("SEV-SNP support indicated by CC blob, but not CPUID."));
}

TEST(sev_setup, a_new_map_holds_the_blob_and_its_table_and_is_tried_out) {
  sev_guest guest(mode::snp);
  guest.give_blob();
  // The table starts 16 bytes before a 2 MiB boundary and ends beyond it, so mapping the large
  // page that holds its first byte is not enough.
  const uint64_t blob = 100 * mib, table = 200 * mib - 16;
  // Must come before the next line, which overwrites the address that the table is copied from.
  std::copy_n(at<char>(guest.blob->cpuid_table_address), page_size, at<char>(table));
  guest.blob->cpuid_table_address = table;
  store(blob, *guest.blob);
  give_config_table(guest.pc, cc_blob::guid, blob);
  guest.start_early();
  guest.pc.cr3 = guest.pc.allocate(page_size);  // A loader's tables.
  guest.start_full();

  for (const uint64_t address : {blob, table, table + page_size - 1}) {
    EXPECT_TRUE(guest.host.page_entry(address) & true_mask);
  }
  EXPECT_EQ(guest.pc.encryption_checked_table, guest.pc.cr3);
}

TEST(sev_setup, knows_which_snp_features_are_supported) {
  EXPECT_EQ(snp_unsupported_bits(UINT64_MAX), 0xffffffffff79b478);
  // Of bits 0 to 3 only bit 3 is reported. In 0xfb bit 3 is set too, but bit 2, SNP itself, is
  // clear, and then nothing is reported.
  EXPECT_EQ(snp_unsupported_bits(0xf), 0x8);
  EXPECT_EQ(snp_unsupported_bits(0xfb), 0);
}

}  // namespace
}  // namespace boot
