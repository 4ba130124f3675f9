// The capability probe, and the entropy source that depends on it.

#include "core/entropy.h"

#include <gmock/gmock.h>

#include "core/cpu_caps.h"
#include "sim/machine.h"

namespace boot {
namespace {

// The x87 answer comes from trying the unit, for which the emulation and task-switched bits must
// be cleared in CR0. Leaf 7 has every bit of ECX set, yet counts for nothing while the highest
// leaf is 0.
TEST(cpu_caps, probes_once_and_only_leaves_that_exist) {
  sim::machine pc;
  pc.cr0 = cr0::x87_emulation | cr0::task_switched | 1;
  pc.cpuid(cpuid::highest_standard_leaf).eax = 0;
  pc.cpuid(cpuid::structured_features).ecx = UINT32_MAX;
  EXPECT_TRUE(cpu_has_cap(cpu_cap::x87));
  EXPECT_FALSE(cpu_has_cap(cpu_cap::shadow_stacks));
  EXPECT_FALSE(cpu_has_five_level_paging());
  EXPECT_EQ(pc.cr0, 1);

  // Raising the highest leaf later does not change the capabilities, which were stored by the
  // first probe. Five-level paging is asked of CPUID afresh.
  pc.cpuid(cpuid::highest_standard_leaf).eax = cpuid::structured_features;
  EXPECT_FALSE(cpu_has_cap(cpu_cap::time_stamp_counter));
  EXPECT_TRUE(cpu_has_five_level_paging());
}

TEST(entropy, the_record_and_each_source_change_the_result) {
  sim::machine pc;
  // The purpose does not enter the result, so both calls agree.
  std::set<uint64_t> results{kaslr_random_u64("test"), kaslr_random_u64("another purpose")};
  EXPECT_EQ(results.size(), 1);

  pc.record().unused_eec[sizeof(boot_record::unused_eec) - 1] = 1;
  results.insert(kaslr_random_u64("test"));
  pc.tsc = 1;
  results.insert(kaslr_random_u64("test"));
  int tries = 0;
  // RDRAND is retried after a failure, and the tenth try still counts.
  pc.on_rdrand = [&](uint64_t& value) {
    value = 2;
    return ++tries == 10;
  };
  results.insert(kaslr_random_u64("test"));
  EXPECT_EQ(results.size(), 4);
  EXPECT_THAT(pc.port_writes, testing::IsEmpty());
}

// The value is multiplied by an odd constant to 128 bits and the halves are added. A factor of 1
// shows the constant itself, and 2^32 swaps its halves. For 2^64 - 1 the high half is the constant
// less 1 and the low half is 2^64 less the constant, so the sum is all ones.
TEST(entropy, the_last_step_folds_the_halves_of_a_product) {
  const struct {
    uint64_t value, diffused;
  } cases[] = {
      {0, 0},
      {1, 0x5d6008cbf3848dd3},
      {uint64_t{1} << 32, 0xf3848dd35d6008cb},
      {UINT64_MAX, UINT64_MAX},
  };
  for (const auto& [value, diffused] : cases) EXPECT_EQ(entropy_diffuse(value), diffused) << value;
}

TEST(entropy, the_timer_stands_in_for_the_time_stamp_counter) {
  const uint64_t with_counter = [] {
    sim::machine pc;
    pc.tsc = 0x1234;
    return kaslr_random_u64("test");
  }();

  sim::machine pc;
  pc.cpuid(cpuid::features).edx = 0;
  // The call fails but still stores a value, which must not reach the result.
  pc.on_rdrand = [](uint64_t& value) {
    value = UINT64_MAX;
    return false;
  };
  // Each round reads a status, a low byte and a high byte. Bit 6 of the first status marks the
  // count as not yet loaded, so 0xffff is dropped and the command is sent again. The second round
  // gives 0x1234, the counter value used above. A read too many makes at() throw.
  std::vector<uint8_t> answers = {0x40, 0xff, 0xff, 0x00, 0x34, 0x12};  // A null count first.
  size_t next = 0;
  pc.on_port_read = [&](uint16_t) { return answers.at(next++); };
  EXPECT_EQ(kaslr_random_u64("test"), with_counter);
  EXPECT_EQ(pc.port_writes, (std::vector<sim::port_write>{{0x43, 0xc2}, {0x43, 0xc2}}));
}

}  // namespace
}  // namespace boot
