// The kernel's loader on the delivered file, whose code then runs in this process.

#include "quarn/loader.h"

#include <gmock/gmock.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <fstream>
#include <set>

#include "dummy/host_kernel.h"

namespace quarn {
namespace {

using bytes = std::vector<uint8_t>;

bytes delivered_file() {
  std::ifstream file(DUMMY_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

bytes with_text_replaced(std::string_view from, std::string_view to) {
  bytes file = delivered_file();
  std::ranges::copy(to, std::ranges::search(file, from).begin());
  return file;
}

std::string text_of(const module_refusal& refusal) {
  if (!refusal) return "";
  return refusal.reason + (refusal.subject.empty() ? "" : ": " + std::string(refusal.subject));
}

class loader : public host_kernel {
 protected:
  static constexpr size_t guard_size = 4096, area_size = 8192;
  static constexpr size_t mapping_size = guard_size + area_size + guard_size;

  loader() {
    // This program is not position-independent, so it too lies in the lowest 2 GiB.
    mapping_ = static_cast<uint8_t*>(mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE | PROT_EXEC,
                                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
    area_ = {mapping_ + guard_size, area_size};
    ASAN_POISON_MEMORY_REGION(mapping_, mapping_size);
    ASAN_UNPOISON_MEMORY_REGION(area_.data(), area_size);
  }
  ~loader() override {
    ASAN_UNPOISON_MEMORY_REGION(mapping_, mapping_size);
    munmap(mapping_, mapping_size);
  }

  std::string link(const bytes& file) { return text_of(module_link(file, area_, module_)); }

  uint8_t* mapping_;
  std::span<uint8_t> area_;
  const module_record* module_ = nullptr;
};

TEST_F(loader, the_delivered_module_runs) {
  ASSERT_EQ(link(delivered_file()), "");
  EXPECT_STREQ(module_->name, "dummy");
  EXPECT_EQ(module_->parameters[0].permissions, 0);
  ASSERT_EQ(text_of(module_start(*module_, "")), "");
  ASSERT_THAT(device_names(), testing::ElementsAre("dummy0"));

  watched_packet sent(60, transmit_flag::software_stamp);
  device_transmit(*first_device(), sent);
  EXPECT_THAT(sent.events, testing::ElementsAre("software 0", "released"));
  EXPECT_EQ(device_statistics(*first_device()).transmitted_bytes, 60u);
  module_->exit();
}

TEST_F(loader, takes_the_modules_own_words_from_the_command_line) {
  const std::pair<const char*, size_t> cases[] = {
      {"quiet\tdummy.numdummies=+2\n", 2},
      {"dummy.numdummies=2  dummy.numdummies=3", 3},
      {"dummy.numdummies=-2147483648", 0},
      {"numdummies=2 xdummy.numdummies=2 dummy2.numdummies=2 dummy", 1},
      {"dummy.numdummies=2 -- dummy.numdummies=3", 2},
  };
  for (const auto& [command_line, devices] : cases) {
    SCOPED_TRACE(command_line);
    ASSERT_EQ(link(delivered_file()), "");
    ASSERT_EQ(text_of(module_start(*module_, command_line)), "");
    EXPECT_EQ(device_names().size(), devices);
    module_->exit();
  }
}

TEST_F(loader, refuses_a_bad_parameter_before_the_module_runs) {
  ASSERT_EQ(link(delivered_file()), "");
  for (const std::string value :
       {"", "=", "=-", "=3x", "=+-3", "=2147483648", "=-2147483649", "=18446744073709551617"}) {
    const std::string word = "dummy.numdummies" + value;
    EXPECT_EQ(text_of(module_start(*module_, word + " 1")), "malformed parameter: " + word);
  }
  EXPECT_EQ(text_of(module_start(*module_, "dummy.num=1")), "unknown parameter: dummy.num=1");
  EXPECT_EQ(host.allocations, 0);
}

TEST_F(loader, says_why_it_refuses_a_file) {
  EXPECT_EQ(link(with_text_replaced("mod_unload ", "mod_unload_")),
            "wrong version magic: " QUARN_RELEASE " SMP preempt mod_unload_");
  EXPECT_EQ(link(with_text_replaced("vermagic=", "varmagic=")), "no version magic");
  EXPECT_EQ(link(with_text_replaced("consume_skb", "consume_all")), "unknown symbol: consume_all");
  EXPECT_EQ(link(with_text_replaced("ELF\2", "ELF\1")), "not a relocatable x86-64 object");
  EXPECT_EQ(link(with_text_replaced(".quarn.record", ".quarn.report")), "no module record");

  bytes high_area(area_size);
  EXPECT_EQ(text_of(module_link(delivered_file(), high_area, module_)), "a symbol is out of reach");
  EXPECT_EQ(text_of(module_link(delivered_file(), area_.first(512), module_)), "too large");
  EXPECT_EQ(module_, nullptr);
}

TEST_F(loader, refuses_a_file_cut_anywhere) {
  const bytes file = delivered_file();
  constexpr size_t trailer_size = 12 + 28;
  for (auto cut = file.begin(); cut != file.end(); ++cut) {
    bytes front(file.begin(), cut);
    ASSERT_THAT(link(front), testing::StartsWith("truncated file")) << front.size();
    if (cut >= file.end() - trailer_size) continue;
    front.insert(front.end(), file.end() - trailer_size, file.end());
    ASSERT_NE(link(front), "") << front.size() << " with the trailer";
  }
}

// The sanitizers are the judges here.
TEST_F(loader, stays_within_bounds_whichever_byte_is_damaged) {
  bytes file = delivered_file();
  std::set<std::string> reasons;
  for (uint8_t& byte : file) {
    for (const uint8_t damage : {0x01, 0x08, 0x20, 0xff}) {
      byte ^= damage;
      if (const auto refusal = module_link(file, area_, module_)) reasons.insert(refusal.reason);
      byte ^= damage;
    }
  }
  EXPECT_THAT(reasons, testing::IsSupersetOf({"malformed signature record", "too many sections",
                                              "malformed section", "malformed relocation",
                                              "unsupported relocation"}));
}

}  // namespace
}  // namespace quarn
