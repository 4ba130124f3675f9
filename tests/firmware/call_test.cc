// The call layer: a value that 32-bit firmware's word cannot hold is never cut to fit, and a word
// that 32-bit firmware fills holds only what the firmware wrote.

#include "firmware/system.h"
#include "firmware/uefi/files.h"
#include "firmware/widths.h"

namespace boot::sim {
namespace {

// Cut to 32 bits this is 2, so a cut would turn it into a small, ordinary request.
constexpr uint64_t beyond_32_bits = bit(32) + 2;

ON_BOTH_WIDTHS(call_layer);

// On 64-bit firmware the call has to arrive, and its status is not checked. On 32-bit firmware the
// call layer itself must return the refusal, with nothing in the firmware's log.
TEST_P(call_layer, refuses_what_does_not_fit_the_firmwares_word) {
  const struct {
    const char* call;
    efi_status (*make)(firmware& fw);
    uint64_t refusal;  // By 32-bit firmware, which then sees no call.
  } cases[] = {
      {"AllocatePages",
       [](firmware&) {
         uint64_t address = highest_32bit_address;
         return efi_call(boot_services(), &efi_boot_services::allocate_pages,
                         efi_allocate_type::max_address, efi_memory_type::loader_data,
                         beyond_32_bits, &address);
       },
       efi::out_of_resources},
      {"AllocatePool",
       [](firmware&) {
         void* buffer = nullptr;
         return efi_call(boot_services(), &efi_boot_services::allocate_pool,
                         efi_memory_type::loader_data, beyond_32_bits, &buffer);
       },
       efi::out_of_resources},
      {"GetMemoryMap",
       [](firmware&) {
         uint8_t map[4096];
         efi_size size = beyond_32_bits;
         efi_uintn key, descriptor_size;
         uint32_t version;
         return efi_call(boot_services(), &efi_boot_services::get_memory_map, &size, map, &key,
                         &descriptor_size, &version);
       },
       efi::out_of_resources},
      {"Stall",
       [](firmware&) { return efi_call(boot_services(), &efi_boot_services::stall, bit(40)); },
       efi::invalid_parameter},
      {"OutputString",
       [](firmware& fw) {
         // Here it is the pointer that does not fit, so the string has to lie above the 32-bit
         // range and is put there by hand.
         put_bytes(high_ram, utf16(u"high") + le(0, 2));
         // ConOut is read from the system table at 0x40 on 64-bit firmware and at 0x2c on 32-bit.
         auto* console = at<efi_text_output>(fw.word_at(fw.member(fw.system_table, {0x40, 0x2c})));
         return efi_call(console, &efi_text_output::output_string, at<const char16_t>(high_ram));
       },
       efi::invalid_parameter},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.call);
    firmware fw(GetParam());
    efi_status status;
    fw.run([&] { status = test.make(fw); });
    if (GetParam() == 64) {
      EXPECT_EQ(fw.calls, lines{test.call});
    } else {
      EXPECT_EQ(status.code(), test.refusal);
      EXPECT_EQ(fw.calls, lines{});
    }
  }
}

// 32-bit firmware writes the lower half of each word that it returns, and whatever the caller left
// in the upper half must not survive.
TEST_P(call_layer, returns_only_what_the_firmware_wrote) {
  constexpr uint64_t garbage = UINT64_MAX;
  const struct {
    const char* call;
    void (*check)(firmware& fw);
  } cases[] = {
      {"GetMemoryMap",
       [](firmware&) {
         std::array<uint8_t, 4096> map;
         // The size is read as well as written, so it has to start as the true length of the
         // buffer and not as garbage.
         efi_size size = map.size();
         efi_uintn key = garbage, descriptor_size = garbage;
         uint32_t version;
         efi_call(boot_services(), &efi_boot_services::get_memory_map, &size, map.data(), &key,
                  &descriptor_size, &version);
         // On 32-bit firmware, an upper half left over from the garbage would push the key past
         // this bound.
         EXPECT_LT(key, bit(32));
         EXPECT_EQ(descriptor_size, firmware::descriptor_size);
       }},
      {"AllocatePool",
       [](firmware& fw) {
         void* buffer = at(garbage);
         efi_call(boot_services(), &efi_boot_services::allocate_pool, efi_memory_type::loader_data,
                  16, &buffer);
         // An address with stale upper bits would not be among the pools that the firmware handed
         // out.
         EXPECT_TRUE(fw.pools.contains(address_of(buffer)));
       }},
      {"HandleProtocol",
       [](firmware& fw) {
         void* interface = at(garbage);
         efi_call(boot_services(), &efi_boot_services::handle_protocol,
                  at<efi_opaque_handle>(fw.image_handle), &efi_loaded_image_protocol::guid,
                  &interface);
         EXPECT_EQ(address_of(interface), fw.loaded_image);
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.call);
    firmware fw(GetParam());
    fw.run([&] { test.check(fw); });
    // One entry, so the layer neither repeats the call nor adds another.
    EXPECT_EQ(fw.calls, lines{test.call});
  }
}

}  // namespace
}  // namespace boot::sim
