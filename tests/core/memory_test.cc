// The heap, and the memory and text routines.

#include "core/memory.h"

#include <gmock/gmock.h>

#include <cstring>
#include <numeric>

#include "core/heap.h"
#include "core/text.h"
#include "sim/machine.h"

namespace boot {
namespace {

// The tests at the upper edge depend on this being the heap's exact size, 192 KiB.
constexpr int32_t heap_size = 196608;

// Freeing ignores the address and only counts blocks, so null will do. Addresses go up in steps of
// 8. The request for 0 bytes counts as a block too, so it takes the third free to bring the next
// block back to the start.
TEST(heap, rewinds_only_when_every_block_is_freed) {
  sim::machine pc;
  boot_heap_place();
  const uint64_t start = boot_heap_area_address();
  EXPECT_EQ(boot_heap_alloc(1), at(start));
  EXPECT_EQ(boot_heap_alloc(1), at(start + 8));
  boot_heap_free(nullptr);
  EXPECT_EQ(boot_heap_alloc(0), at(start + 16));
  boot_heap_free(nullptr);
  boot_heap_free(nullptr);
  EXPECT_EQ(boot_heap_alloc(1), at(start));
}

// A negative size is refused without further effect. After the block of 8, a request for the
// remaining heap_size - 8 would fill the heap exactly and is refused, and from then on even 1 byte
// is. Refused requests are not counted as blocks, so a single free empties the heap and lifts the
// refusal. The largest block is one byte less than the heap.
TEST(heap, a_refusal_holds_until_the_heap_is_empty) {
  sim::machine pc;
  boot_heap_place();
  EXPECT_EQ(boot_heap_alloc(-1), nullptr);
  EXPECT_NE(boot_heap_alloc(8), nullptr);
  EXPECT_EQ(boot_heap_alloc(heap_size - 8), nullptr);
  EXPECT_EQ(boot_heap_alloc(1), nullptr);
  boot_heap_free(nullptr);
  EXPECT_NE(boot_heap_alloc(heap_size - 1), nullptr);
}

// The source stays at 11 while the target moves from 0 to 23, which gives overlaps on both sides
// and none at all. The furthest byte touched is 23 + 47 = 70, within the 80. memcpy must also cope
// with overlap here.
TEST(memory, copies_and_fills_like_the_c_library_at_every_overlap) {
  sim::machine pc;
  for (size_t count = 0; count < 48; ++count) {
    for (size_t to = 0; to < 24; ++to) {
      std::vector<uint8_t> expected(80);
      std::iota(expected.begin(), expected.end(), 1);
      auto moved = expected, copied = expected;
      std::memmove(&expected[to], &expected[11], count);
      boot::memmove(&moved[to], &moved[11], count);
      boot::memcpy(&copied[to], &copied[11], count);
      ASSERT_EQ(moved, expected);
      ASSERT_EQ(copied, expected);

      std::memset(&expected[to], 0xa5, count);
      // The fill value is cut to its low byte, 0xa5.
      boot::memset(&moved[to], 0x1a5, count);
      ASSERT_EQ(moved, expected);
    }
  }
}

// A target below the source, or one that starts right at its end, brings no warning. Only a target
// inside the source does, since a forward copy would overwrite bytes not yet read.
TEST(memory, only_memcpy_warns_and_only_when_it_would_overtake_its_source) {
  sim::machine pc;
  pc.open_console();
  char text[] = "abcd";
  boot::memmove(text + 1, text, 2);
  boot::memcpy(text, text + 1, 2);
  boot::memcpy(text + 2, text, 2);
  EXPECT_EQ(pc.console(), "");
  boot::memcpy(text + 1, text, 2);
  EXPECT_EQ(pc.console(), "\n\nAvoiding potentially unsafe overlapping memcpy()!\n\n");
}

// strcmp returns the difference of the bytes, 0xff - 0x01 = 0xfe, but strncmp returns just -1, 0
// or 1. As a signed char, 0x80 would sort before a. mem_differs tells only whether the bytes
// differ, not their order.
TEST(text, compares_bytes_as_unsigned) {
  EXPECT_EQ(boot::strcmp("a\xff", "a\x01"), 0xfe);
  EXPECT_LT(boot::strcmp("a", "ab"), 0);
  EXPECT_EQ(boot::strncmp("ab", "ac", 1), 0);
  EXPECT_EQ(boot::strncmp("a", "z", 5), -1);
  EXPECT_EQ(boot::strncmp("\x80", "a", 5), 1);
  EXPECT_EQ(boot::strncmp("ab", "ab", 5), 0);
  EXPECT_EQ(mem_differs("ab", "az", 2), 1);
  EXPECT_EQ(mem_differs("ab", "az", 1), 0);
}

// The search for ab fails at the first a and must start again at the second. The terminator itself
// can be searched for, and an empty text is found at the start.
TEST(text, searches_stop_at_the_terminator) {
  const char* text = "aab";
  EXPECT_EQ(boot::strstr(text, "ab"), text + 1);
  EXPECT_EQ(boot::strstr(text, ""), text);
  EXPECT_EQ(boot::strstr(text, "abc"), nullptr);
  EXPECT_EQ(boot::strchr(text, '\0'), text + 3);
  EXPECT_EQ(boot::strchr(text, 'c'), nullptr);
  EXPECT_EQ(boot::strnlen(text, 2), 2);
}

}  // namespace
}  // namespace boot
