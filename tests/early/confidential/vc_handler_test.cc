// The instructions that the #VC handlers emulate with the hypervisor's help.

#include "early/confidential/guest.h"
#include "early/sev/cpuid.h"

namespace boot {
namespace {

using sim::ghcb_fields;
using testing::ElementsAre;
namespace vm_exit = sim::vm_exit;

// Hands single instructions to the #VC handlers and compares the saved registers, the request that
// the hypervisor saw and the number of bytes to advance, which execute returns. A test calls
// start_early for the handler that uses the MSR, or start for the one that uses the shared page,
// before it executes anything. Registers begin as this junk value, so one that is wrongly changed
// or needlessly shown to the hypervisor stands out.
constexpr uint64_t junk = 0x8877665544332211;

class vc : public testing::Test, public sev_guest {
 protected:
  vc() : sev_guest(sim::sev_mode::es) { frame.rax = frame.rbx = frame.rcx = frame.rdx = junk; }

  std::vector<uint64_t> registers() const { return {frame.rax, frame.rbx, frame.rcx, frame.rdx}; }
  // Needs at least one request on the page; after start_early alone there is none.
  const ghcb_fields& last_request() const { return host.page_requests.back(); }
};

TEST_F(vc, the_early_handler_asks_for_cpuid_through_the_msr) {
  start_early();
  pc.cpuid(2) = {1, 2, 3, 4};
  // The lower half asks for leaf 2, and the 1 in the upper half must be ignored, as CPUID reads
  // only eax.
  frame.rax = join_halves(2, 1);
  EXPECT_EQ(execute({0x0f, 0xa2}, vm_exit::cpuid), 2);
  EXPECT_THAT(registers(), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(host.page_requests, testing::IsEmpty());
}

// The handler's own probe executes CPUID while the first one is still being handled. The probe's
// requests must neither replace the answer nor be the last one sent.
TEST_F(vc, the_first_cpuid_survives_the_capability_probe_that_it_starts) {
  start();
  pc.cpuid(cpuid::structured_features).ecx = bit(7);  // Shadow stacks.
  pc.cpuid(0xd, 1) = {1, 2, 3, 4};
  // Distinct nonzero values, so the request checked below shows that xcr0 and xss each come from
  // their own register.
  pc.cr4 = cr4::os_xsave, pc.xcr0 = 7, pc.msrs[0xda0] = 0x1800;
  frame.rax = 0xd, frame.rcx = 1;
  EXPECT_EQ(execute({0x0f, 0xa2}, vm_exit::cpuid), 2);
  EXPECT_THAT(registers(), ElementsAre(1, 2, 3, 4));
  EXPECT_GT(host.page_requests.size(), 1);
  EXPECT_EQ(last_request(), (ghcb_fields{{"exit", 0x72},
                                         {"info1", 0},
                                         {"info2", 0},
                                         {"rax", 0xd},
                                         {"rcx", 1},
                                         {"xcr0", 7},
                                         {"xss", 0x1800}}));
}

TEST_F(vc, only_the_compacted_size_of_extended_state_is_asked_with_xss) {
  start();
  pc.cpuid(cpuid::structured_features).ecx = bit(7);  // Shadow stacks.
  pc.cr4 = cr4::os_xsave, pc.xcr0 = 7, pc.msrs[0xda0] = 0x1800;
  // Only leaf 0xd with subleaf 1 qualifies. The others match in just the leaf or just the subleaf,
  // or ask for one component's size.
  for (const auto& [leaf, subleaf, with_xss] :
       {std::tuple(0xd, 1, true), {0xd, 0, false}, {0xd, 2, false}, {0x7, 1, false}}) {
    SCOPED_TRACE(testing::Message() << leaf << "." << subleaf);
    frame.rax = leaf, frame.rcx = subleaf;
    execute({0x0f, 0xa2}, vm_exit::cpuid);
    EXPECT_EQ(last_request().contains("xss"), with_xss);
  }
}

TEST(cpuid, knows_the_leaves_that_have_subleaves) {
  for (const uint32_t leaf : {0x4U, 0x7U, 0xbU, 0xdU, 0xfU, 0x10U, 0x12U, 0x14U, 0x17U, 0x18U,
                              0x1dU, 0x1eU, 0x1fU, 0x24U, 0x8000001dU}) {
    EXPECT_TRUE(cpuid_has_subleaves(leaf)) << std::hex << leaf;
  }
  // Several are neighbours of leaves above, such as 0x23 and 0x25 around 0x24, so a test for a
  // range of leaves would fail here.
  for (const uint32_t leaf : {0x0U, 0x1U, 0x6U, 0x23U, 0x25U, 0x80000001U, 0x8000001fU}) {
    EXPECT_FALSE(cpuid_has_subleaves(leaf)) << std::hex << leaf;
  }
}

TEST_F(vc, cpuid_without_a_table_passes_whole_registers) {
  start();
  // A bit above the lower 32 shows that the answer is not cut to ebx.
  host.change_answer = [](ghcb_fields& answer) { answer["rbx"] = bit(40); };
  // The operand-size prefix changes nothing but the length, which becomes 3.
  EXPECT_EQ(execute({0x66, 0x0f, 0xa2}, vm_exit::cpuid), 3);
  EXPECT_THAT(registers(), ElementsAre(0, bit(40), 0, 0));
  EXPECT_EQ(
      last_request(),
      (ghcb_fields{
          {"exit", 0x72}, {"info1", 0}, {"info2", 0}, {"rax", junk}, {"rcx", junk}, {"xcr0", 1}}));
}

TEST_F(vc, the_time_stamp_comes_from_the_hypervisor) {
  start();
  EXPECT_EQ(execute({0x0f, 0x31}, vm_exit::rdtsc), 2);
  // RDTSC must leave rcx alone; the junk kept here is then replaced by RDTSCP's processor number.
  EXPECT_THAT(registers(), ElementsAre(host.tsc_low, junk, junk, host.tsc_high));
  EXPECT_EQ(execute({0x0f, 0x01, 0xf9}, vm_exit::rdtscp), 3);
  EXPECT_THAT(registers(), ElementsAre(host.tsc_low, junk, host.processor_id, host.tsc_high));
  // No register appears in the request, so the junk in them was not shown.
  EXPECT_EQ(last_request(), (ghcb_fields{{"exit", 0x87}, {"info1", 0}, {"info2", 0}}));
}

TEST_F(vc, in_and_out_show_the_hypervisor_no_more_than_the_operand) {
  // The information has the port in its upper 16 bits, 0x100 or 0x200 for 32-bit or 64-bit
  // addresses, 0x10, 0x20 or 0x40 for the operand's size, 0x8 for a repeat prefix and 0x1 for
  // input. Reading a byte from port 0x60 thus gives 0x00600211. REX.W does not widen the operand:
  // 48 ef still shows four bytes, 0x44332211.
  const struct {
    std::initializer_list<uint8_t> code;
    uint64_t information, shown, rax;
  } cases[] = {
      {{0xe4, 0x60}, 0x00600211, 0, 0x61},
      {{0xe5, 0xf0}, 0x00f00241, 0, 0x64636261},
      {{0xe6, 0x80}, 0x00800210, 0x11, junk},
      {{0x66, 0xe7, 0x80}, 0x00800220, 0x2211, junk},
      {{0xec}, 0x03f80211, 0, 0x61},
      {{0x66, 0xed}, 0x03f80221, 0, 0x6261},
      {{0x67, 0xee}, 0x03f80110, 0x11, junk},
      {{0xf3, 0xee}, 0x03f80218, 0x11, junk},
      {{0x66, 0xef}, 0x03f80220, 0x2211, junk},
      {{0x48, 0xef}, 0x03f80240, 0x44332211, junk},
  };
  start();
  for (const auto& [code, information, shown, rax] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector(code)));
    // Only dx names the port, so the ffff above it must not reach the information word.
    frame.rax = junk, frame.rdx = 0xffff03f8;
    host.port_input = "abcd";
    EXPECT_EQ(execute(code, vm_exit::port_io), code.size());
    EXPECT_EQ(last_request(),
              (ghcb_fields{{"exit", 0x7b}, {"info1", information}, {"info2", 0}, {"rax", shown}}));
    EXPECT_THAT(registers(), ElementsAre(rax, junk, junk, 0xffff03f8));
  }
}

TEST_F(vc, strings_move_in_either_direction) {
  // Without a repeat prefix one element moves and rcx stays 7. Backwards, three words go to
  // offsets 4, 2 and 0, so the input ABCDEF ends up as EFCDAB and the pointer moves by -6. A
  // repeat count of 0 still sends a request but moves nothing.
  const struct {
    std::initializer_list<uint8_t> code;
    bool backwards;
    uint64_t rcx, information, rcx_after;
    int64_t moved;
    std::string memory, output;
  } cases[] = {
      {{0x6e}, false, 7, 0xe14, 7, 1, "0123456789ab", "4"},
      {{0xf3, 0x6f}, true, 2, 0xe4c, 0, -8, "0123456789ab", "45670123"},
      {{0x6d}, false, 7, 0x245, 7, 4, "0123ABCD89ab", ""},
      {{0xf2, 0x6c}, false, 3, 0x21d, 0, 3, "0123ABC789ab", ""},
      {{0xf3, 0x66, 0x6d}, true, 3, 0x22d, 0, -6, "EFCDAB6789ab", ""},
      {{0xf3, 0x6c}, false, 0, 0x21d, 0, 0, "0123456789ab", ""},
  };
  start();
  for (const auto& [code, backwards, rcx, information, rcx_after, moved, memory, output] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector(code)));
    std::string buffer = "0123456789ab";
    // Both pointers start in the middle, which leaves room to move either way. Output must move
    // only rsi and input only rdi.
    const uint64_t first = frame.rsi = frame.rdi = address_of(&buffer[4]);
    frame.rcx = rcx, frame.rdx = 0, frame.rflags = backwards ? rflags::direction : 0;
    host.port_input = "ABCDEF", host.port_output = "";

    EXPECT_EQ(execute(code, vm_exit::port_io), code.size());
    EXPECT_EQ(last_request().at("info1"), information);
    EXPECT_EQ(frame.rcx, rcx_after);
    EXPECT_EQ(frame.rsi, output.empty() ? first : first + moved);
    EXPECT_EQ(frame.rdi, output.empty() ? first + moved : first);
    EXPECT_EQ(buffer, memory);
    EXPECT_EQ(host.port_output, output);
  }
}

TEST_F(vc, a_long_string_runs_again_for_what_the_buffer_did_not_hold) {
  start();
  std::string text(5000, 0);
  // The period of 251 does not divide the 2032 bytes that one exit carries, so a part sent twice
  // or skipped would show.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i % 251);
  frame.rsi = address_of(text.data()), frame.rcx = text.size() / 2;
  // Each exit carries 1016 words: 2500 leaves 1484, then 468, then 0. An advance of 0 makes the
  // processor run the instruction again with the updated rsi and rcx; only the last pass steps
  // over its 3 bytes.
  for (const auto& [left, advance] : {std::pair{1484, 0}, {468, 0}, {0, 3}}) {
    EXPECT_EQ(execute({0xf3, 0x66, 0x6f}, vm_exit::port_io), advance);
    EXPECT_EQ(frame.rcx, left);
  }
  EXPECT_EQ(host.port_output, text);
}

}  // namespace
}  // namespace boot
