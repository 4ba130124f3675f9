// The module's source on the kernel's network layer.

#include <gmock/gmock.h>

#include <cstring>
#include <latch>
#include <mutex>
#include <thread>

#include "dummy/host_kernel.h"
#include "quarn/loader.h"

namespace quarn {

extern "C" const module_record dummy_module_record;

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr int input_output_error = -5;
int registrations_until_failure = -1;

// The linker sends the module's calls here.
extern "C" int __real_register_netdevice(network_device* dev);
extern "C" int __wrap_register_netdevice(network_device* dev) {
  return registrations_until_failure-- == 0 ? input_output_error : __real_register_netdevice(dev);
}

class dummy : public host_kernel {
 protected:
  void TearDown() override {
    unload();
    host_kernel::TearDown();
  }

  int load(int devices) {
    const auto refusal =
        module_start(dummy_module_record, "dummy.numdummies=" + std::to_string(devices));
    loaded_ = !refusal;
    return refusal.error;
  }

  network_device& load_one() {
    EXPECT_EQ(load(1), 0);
    return *first_device();
  }

  void unload() {
    if (std::exchange(loaded_, false)) dummy_module_record.exit();
  }

 private:
  bool loaded_ = false;
};

// The attribute has a block of its exact size, so that a read beyond it is caught.
int create_with_address(const char* name, const std::vector<uint8_t>& address) {
  const link_attribute header{static_cast<uint16_t>(4 + address.size()), 1};
  std::vector<uint8_t> attribute(header.length);
  std::memcpy(attribute.data(), &header, sizeof(header));
  std::ranges::copy(address, attribute.begin() + sizeof(header));
  return link_create("dummy", name, {nullptr, reinterpret_cast<link_attribute*>(attribute.data())});
}

TEST_F(dummy, creates_as_many_devices_as_asked) {
  const std::pair<int, std::vector<std::string>> cases[] = {
      {-1, {}}, {0, {}}, {1, {"dummy0"}}, {3, {"dummy0", "dummy1", "dummy2"}}};
  for (const auto& [count, names] : cases) {
    host = {};
    ASSERT_EQ(load(count), 0);
    EXPECT_NE(link_type_find("dummy"), nullptr);
    EXPECT_EQ(device_names(), names);
    EXPECT_EQ(host.reschedules, std::ssize(names));
    EXPECT_FALSE(routing_lock_held());
    unload();
    expect_nothing_left();
  }
}

TEST_F(dummy, sets_a_device_up) {
  network_device& dev = load_one();
  EXPECT_EQ(dev.type, link_type_find("dummy"));
  EXPECT_EQ(static_cast<int>(dev.named), 1);
  EXPECT_EQ(dev.transmit_queues, 1u);
  EXPECT_EQ(dev.receive_queues, 1u);
  EXPECT_EQ(dev.private_flags, 0x88000u);
  EXPECT_EQ(dev.transmit_traits, 1);
  EXPECT_EQ(dev.interface_flags, interface_flag::broadcast | 0x80);
  EXPECT_EQ(dev.features, 0xe4fdd0069u);
  EXPECT_EQ(dev.changeable_features, dev.features);
  EXPECT_EQ(dev.encapsulated_features, dev.features);
  EXPECT_EQ(static_cast<int>(dev.addressed), 1);
  EXPECT_EQ(dev.mtu, 1500u);
  EXPECT_EQ(dev.smallest_mtu, 0u);
  EXPECT_EQ(dev.largest_mtu, 0u);
  EXPECT_EQ(static_cast<int>(dev.statistics), 1);
  EXPECT_NE(dev.busy_lock_class, nullptr);
}

TEST_F(dummy, set_up_keeps_the_bits_that_the_kernel_has_set) {
  ASSERT_EQ(load(0), 0);
  network_device dev{};
  dev.private_flags = 0x1;
  dev.transmit_traits = 0x2;
  dev.features = 0x2;
  dev.changeable_features = 0x4;
  dev.encapsulated_features = 0x10;
  link_type_find("dummy")->setup(&dev);
  EXPECT_EQ(dev.private_flags, 0x88001u);
  EXPECT_EQ(dev.transmit_traits, 0x3);
  EXPECT_EQ(dev.features, 0xe4fdd006bu);
  EXPECT_EQ(dev.changeable_features, 0xe4fdd006fu);
  EXPECT_EQ(dev.encapsulated_features, 0xe4fdd007bu);
}

TEST_F(dummy, a_random_address_is_local_and_no_groups) {
  ASSERT_EQ(load(0), 0);
  host.random_byte = 0xff;
  ASSERT_EQ(link_create("dummy", "ones", {}), 0);
  EXPECT_THAT(device_find("ones")->address, ElementsAre(0xfe, 0xff, 0xff, 0xff, 0xff, 0xff));
  host.random_byte = 0;
  ASSERT_EQ(link_create("dummy", "zeros", {}), 0);
  EXPECT_THAT(device_find("zeros")->address, ElementsAre(2, 0, 0, 0, 0, 0));
}

TEST_F(dummy, a_bad_address_is_refused_before_anything_is_allocated) {
  const std::pair<std::vector<uint8_t>, int> cases[] = {
      {{}, -22},
      {{2, 1, 2, 3, 4}, -22},
      {{2, 1, 2, 3, 4, 5, 6}, -22},
      {{3, 1, 2, 3, 4, 5}, -99},
      {{0, 0, 0, 0, 0, 0}, -99},
  };
  ASSERT_EQ(load(0), 0);
  host.allocations = 0;
  for (const auto& [address, status] : cases) {
    EXPECT_EQ(create_with_address("bad", address), status) << testing::PrintToString(address);
  }
  EXPECT_EQ(host.allocations, 0);
}

TEST_F(dummy, requested_devices_get_their_name_and_address) {
  ASSERT_EQ(load(10), 0);
  ASSERT_EQ(create_with_address("dummy11", {0, 0, 0, 0, 0, 1}), 0);
  EXPECT_THAT(device_find("dummy11")->address, ElementsAre(0, 0, 0, 0, 0, 1));
  EXPECT_EQ(link_create("dummy", "dummy%d", {}), 0);
  EXPECT_EQ(link_create("dummy", "dummy%d", {}), 0);
  EXPECT_EQ(link_create("dummy", "dummy0", {}), -17);
  EXPECT_EQ(link_create("dummy", "sixteen-letters!", {}), -22);
  EXPECT_EQ(link_create("other", "other0", {}), -95);
  const auto names = device_names();
  EXPECT_THAT(std::vector(names.begin() + 9, names.end()),
              ElementsAre("dummy9", "dummy11", "dummy10", "dummy12"));
}

TEST_F(dummy, the_address_can_be_changed_to_a_valid_one) {
  network_device& dev = load_one();
  const hardware_address station{2, 1, 2, 3, 4, 5}, group{1, 1, 2, 3, 4, 5};
  EXPECT_EQ(dev.operations->set_address(&dev, &station), 0);
  EXPECT_EQ(dev.operations->set_address(&dev, &group), -99);
  EXPECT_EQ(dev.address, station);
  dev.address = group;
  EXPECT_EQ(dev.operations->validate_address(&dev), -99);
}

std::vector<uint8_t> bytes_of(const network_device& dev) {
  const auto* first = reinterpret_cast<const uint8_t*>(&dev);
  return {first, first + sizeof(dev)};
}

TEST_F(dummy, switching_the_carrier_changes_nothing_else) {
  network_device& dev = load_one();
  const auto before = bytes_of(dev);
  for (const bool on : {false, false, true, true}) {
    EXPECT_EQ(device_change_carrier(dev, on), 0);
    auto expected = before;
    expected[offsetof(network_device, carrier)] = on;
    EXPECT_EQ(bytes_of(dev), expected);
  }
}

TEST_F(dummy, stamps_a_packet_as_asked_and_then_releases_it) {
  const std::pair<uint8_t, std::vector<std::string>> cases[] = {
      {0x00, {"released"}},
      {0x7c, {"released"}},
      {0x02, {"software 7", "released"}},
      {0x80, {"software 7", "released"}},
      {0x01, {"hardware 9", "released"}},
      {0x83, {"hardware 9", "software 7", "released"}},
  };
  network_device& dev = load_one();
  stamping_abilities abilities{};
  EXPECT_EQ(dev.tools->query_stamping(&dev, &abilities), 0);
  EXPECT_TRUE(abilities.software);
  EXPECT_FALSE(abilities.hardware);

  host.ticks = 7;
  dev.physical_layer_clock = [] { return uint64_t{9}; };
  for (const auto& [flags, events] : cases) {
    watched_packet sent(60, flags);
    EXPECT_EQ(static_cast<int>(device_transmit(dev, sent)), 0);
    EXPECT_EQ(sent.events, events) << "flags " << int{flags};
  }
}

TEST_F(dummy, counts_for_each_device_and_only_what_is_sent) {
  ASSERT_EQ(load(2), 0);
  network_device& dev = *device_find("dummy1");
  for (const uint32_t length : {0u, 60u, UINT32_MAX}) {
    watched_packet sent(length);
    device_transmit(dev, sent);
  }
  link_statistics stats{11, 22, 33, 44};
  dev.operations->read_statistics(&dev, &stats);
  EXPECT_THAT(stats, testing::FieldsAre(11, 3, 33, 60 + uint64_t{UINT32_MAX}));
  EXPECT_THAT(device_statistics(*device_find("dummy0")), testing::FieldsAre(0, 0, 0, 0));
}

TEST_F(dummy, processors_transmit_at_once_without_locks_or_shared_writes) {
  constexpr uint64_t each = 200'000;
  static constexpr packet_sender silent{nullptr, [](packet&) {}};
  network_device& dev = load_one();

  // A transmit that wanted either lock would never get it.
  const routing_lock_holder routing;
  const std::lock_guard queue(dev.queue_lock);
  const auto before = bytes_of(dev);
  {
    std::latch start(host_processors);
    std::vector<std::jthread> processors;
    for (unsigned number = 0; number < host_processors; ++number) {
      processors.emplace_back([&, number] {
        become_processor(number);
        packet sent{};
        sent.length = 100 + number;
        sent.sender = &silent;
        start.arrive_and_wait();
        for (uint64_t i = 0; i < each; ++i) device_transmit(dev, sent);
      });
    }
  }
  EXPECT_THAT(device_statistics(dev), testing::FieldsAre(0, 8 * each, 0, 828 * each));
  EXPECT_EQ(bytes_of(dev), before);
  for (unsigned number = 0; number < host_processors; ++number) {
    EXPECT_EQ(dev.counters[number].bytes, (100 + number) * each);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&dev.counters[number]) % 64, 0u);
  }
}

TEST_F(dummy, a_failure_of_any_allocation_leaves_nothing) {
  ASSERT_EQ(load(3), 0);
  const int allocations = host.allocations;
  ASSERT_GT(allocations, 3);
  unload();
  for (int failing = 0; failing < allocations; ++failing) {
    SCOPED_TRACE(failing);
    host = {.failing_allocation = failing};
    EXPECT_EQ(load(3), -12);
    EXPECT_EQ(host.allocations, failing + 1);
    expect_nothing_left();
  }
}

TEST_F(dummy, a_failure_of_any_registration_is_passed_on_and_leaves_nothing) {
  for (int failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    registrations_until_failure = failing;
    EXPECT_EQ(load(3), input_output_error);
    EXPECT_EQ(registrations_until_failure, -1);
    expect_nothing_left();
  }
}

TEST_F(dummy, leaves_a_kind_that_is_taken_to_its_owner) {
  const link_type owner{"dummy", nullptr, nullptr};
  ASSERT_EQ(rtnl_link_register(&owner), 0);
  EXPECT_EQ(load(1), -17);
  EXPECT_THAT(device_names(), IsEmpty());
  EXPECT_EQ(link_type_find("dummy"), &owner);
  rtnl_link_unregister(&owner);
}

}  // namespace
}  // namespace quarn
