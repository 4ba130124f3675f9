/*
 * Runs the processor check on simulated machines whose CPUID leaves, MSRs and command line each
 * test adjusts first. check() starts the machine, calls the check once, compares the return value
 * and hands back the printed text. The long-mode test boots the whole setup instead, since there a
 * failure has to end in a halt. Where a test sets on_msr_write, the feature bits follow the MSR
 * that controls them, so a remedy shows only when leaf 1 is read again.
 */
#include "early/realmode/cpu_check.h"

#include <gmock/gmock.h>

#include "early/realmode/cpu_probe.h"
#include "early/realmode/pc.h"

namespace boot::realmode {
namespace {

constexpr uint32_t pae = 1 << 6, cx8 = 1 << 8, cmov = 1 << 15, sse = 1 << 25, sse2 = 1 << 26;

std::string lacks(const std::string& features) {
  return "This kernel requires the following features not present on the CPU:\n" + features + "\n";
}

// Returns what the check printed.
std::string check(sim::pc& pc, int expected) {
  pc.start();
  EXPECT_EQ(realmode_cpu_check(), expected);
  return pc.output();
}

TEST(cpu_check, a_good_processor_passes_in_silence) {
  sim::pc pc;
  // Bits 2 (EM) and 3 (TS) make FPU instructions trap, so they must be cleared before the FPU is
  // reset: 0x1c & ~0x0c = 0x10.
  pc.cr0 = 0x1c;
  // Extended model 5 and model 0xe combine to 5 << 4 | 0xe = 0x5e.
  pc.leaves[1].eax = 0x000506e3;
  EXPECT_EQ(check(pc, 0), "");
  EXPECT_EQ(pc.cr0, 0x10u);
  EXPECT_EQ(realmode_cpu_state.level, 64u);
  EXPECT_EQ(realmode_cpu_state.model, 0x5eu);
}

TEST(cpu_check, a_processor_without_long_mode_is_named) {
  // Family 0xf is still named i686. The third and fourth cases report a highest leaf out of range,
  // which must be disregarded: in the fourth, leaf 1 still says family 6, yet i486 is expected.
  const struct {
    const char* name;
    void (*change)(sim::pc&);
  } cases[] = {
      {"i686", [](sim::pc& pc) { pc.leaves[1].eax = 0xf00, pc.leaves[0x80000001].edx = 0; }},
      {"i586", [](sim::pc& pc) { pc.leaves[1].eax = 0x500, pc.leaves[0x80000000].eax = 2; }},
      {"i686", [](sim::pc& pc) { pc.leaves[0x80000000].eax = 0x80010000; }},
      {"i486", [](sim::pc& pc) { pc.leaves[0].eax = 0x10000, pc.leaves[0x80000000].eax = 0; }},
      {"i486", [](sim::pc& pc) { pc.has_cpuid = false; }},
  };
  for (const auto& [name, change] : cases) {
    sim::pc pc;
    change(pc);
    EXPECT_EQ(pc.boot(), sim::outcome::halted);
    EXPECT_EQ(pc.output(),
              "This kernel requires an x86-64 CPU, but only detected an " + std::string(name) +
                  " CPU.\nUnable to boot - please use a kernel appropriate for your CPU.\n");
  }
}

TEST(cpu_check, missing_features_are_listed) {
  sim::pc pc;
  pc.leaves[1].edx = 0;
  EXPECT_EQ(check(pc, -1), lacks("fpu msr pae cx8 cmov fxsr sse sse2 "));
}

TEST(cpu_check, amd_gets_sse_switched_on) {
  sim::pc pc;
  pc.set_vendor("AuthenticAMD");
  pc.leaves[1].edx &= ~(sse | sse2);
  // Only bit 15 may change; bit 0 and the upper half have to survive.
  pc.msrs[0xc0010015] = 0x1'0000'8001;
  pc.on_msr_write = [&] { pc.leaves[1].edx |= sse | sse2; };
  EXPECT_EQ(check(pc, 0), "");
  EXPECT_EQ(pc.msrs[0xc0010015], 0x1'0000'0001u);
}

TEST(cpu_check, centaur_gets_cx8_switched_on) {
  sim::pc pc;
  pc.set_vendor("CentaurHauls");
  pc.leaves[1].eax = 0x660;
  pc.leaves[1].edx &= ~cx8;
  // Leaf 1 goes on lacking cx8 after the write, so the check must count the bit as present itself.
  // 1 | 0x82 gives 0x83.
  pc.msrs[0x1107] = 0x1'0000'0001;
  EXPECT_EQ(check(pc, 0), "");
  EXPECT_EQ(pc.msrs[0x1107], 0x1'0000'0083u);
}

TEST(cpu_check, transmeta_is_read_without_its_mask) {
  sim::pc pc;
  pc.set_vendor("GenuineTMx86");
  const uint64_t mask = uint64_t{7} << 32 | ~(cx8 | cmov);
  const uint32_t features = pc.leaves[1].edx;
  pc.msrs[0x80860004] = mask;
  pc.on_msr_write = [&] {
    EXPECT_EQ(pc.msrs[0x80860004] >> 32, 7u);
    pc.leaves[1].edx = features & pc.msrs[0x80860004];
  };
  // Called by hand so that leaf 1 starts out masked. The check has to open the mask, read the leaf
  // and put the old mask back.
  pc.on_msr_write();
  EXPECT_EQ(check(pc, 0), "");
  EXPECT_EQ(pc.msrs[0x80860004], mask);
}

TEST(cpu_check, intel_gets_pae_only_on_request) {
  for (const uint32_t signature : {0x690, 0x6d0}) {
    for (const bool forced : {false, true}) {
      sim::pc pc;
      pc.set_vendor("GenuineIntel");
      pc.set_command_line(forced ? "forcepae" : "");
      pc.leaves[1].eax = signature;
      pc.leaves[1].edx &= ~pae;
      EXPECT_EQ(
          check(pc, forced ? 0 : -1),
          forced ? "WARNING: Forcing PAE in CPU flags\n"
                 : "WARNING: PAE disabled. Use parameter 'forcepae' to enable at your own risk!\n" +
                       lacks("pae "));
    }
  }
}

// The machine has no MSRs, so a remedy that was tried would throw.
TEST(cpu_check, remedies_are_kept_to_their_cases) {
  // Each row falls short of a remedy's conditions by its vendor, its family or model, or a second
  // missing feature.
  const struct {
    char vendor[13];
    uint32_t signature, missing;
    const char* names;
  } cases[] = {
      {"AuthenticAMD", 0xf00, cmov | sse, "cmov sse "},
      {"CentaurHauls", 0x650, cx8, "cx8 "},
      {"CentaurHauls", 0x660, cx8 | sse, "cx8 sse "},
      {"GenuineIntel", 0x6e0, pae, "pae "},
      {"GenuineIntel", 0xf90, pae, "pae "},
      {"GenuineIntel", 0x690, pae | sse, "pae sse "},
      {"SimulatedCPU", 0x690, sse, "sse "},
  };
  for (const auto& [vendor, signature, missing, names] : cases) {
    SCOPED_TRACE(vendor);
    sim::pc pc;
    pc.set_vendor(vendor);
    pc.set_command_line("forcepae");
    pc.leaves[1].eax = signature;
    pc.leaves[1].edx &= ~missing;
    EXPECT_EQ(check(pc, -1), lacks(names));
  }
}

}  // namespace
}  // namespace boot::realmode
