/*
 * Unpacks a small compressed kernel into simulated memory and checks its segments, its relocation
 * and the heap afterwards. Each test makes a machine, carries a kernel or a changed copy of it,
 * and then unpacks to a fixed output address for some virtual base. Failures take two paths: a bad
 * frame or a lack of memory is reported through the callback and returns -1, while a malformed
 * kernel halts the machine.
 */
#include "core/payload.h"

#include <gmock/gmock.h>

#include "core/heap.h"
#include "sim/machine.h"
#include "sim/payload.h"

namespace boot {
namespace {

using sim::tiny_kernel;

constexpr uint64_t output = 32 * mib;
// This is a multiple of 2 MiB and differs from the link address, so the relocations have to be
// applied.
constexpr uint64_t moved_base = 0x3be00000;

// The callback has no state of its own, so its messages gather here. They are appended, so an
// unexpected second message would show in a comparison.
std::string reported;
void report(const char* message) { reported += message; }

int64_t unpack(uint64_t virtual_base) {
  // Messages of an earlier call must not run into this one.
  reported.clear();
  return payload_unpack(output, virtual_base, report);
}

// A request for 0 bytes gets the next address, which is the start of the area once every block is
// freed. The request itself stays counted as a block, so this belongs at the end of a test.
bool heap_is_empty() { return address_of(boot_heap_alloc(0)) == boot_heap_area_address(); }

TEST(payload, loads_and_relocates_the_kernel) {
  sim::machine pc;
  sim::carry();
  EXPECT_EQ(unpack(moved_base), tiny_kernel::entry_offset);
  EXPECT_EQ(sim::virtual_base_of_kernel_at(output), moved_base);
  EXPECT_EQ(payload_footprint(), tiny_kernel::footprint);
  EXPECT_TRUE(heap_is_empty());
}

TEST(payload, does_not_read_the_table_at_the_link_address) {
  sim::machine pc;
  tiny_kernel kernel;
  // This fix-up lies far outside the kernel and would halt the machine if it were read. At the
  // link address there is nothing to adjust, so the table is left alone.
  kernel.fixups32 = {1 * gib};
  sim::carry(kernel);
  EXPECT_EQ(unpack(kernel_physical_link_address), tiny_kernel::entry_offset);
  EXPECT_EQ(sim::virtual_base_of_kernel_at(output), kernel_physical_link_address);
}

// The move is 0x80000000, and the 32-bit word goes from 0x81000000 to 0x01000000. Reading 64 bits
// takes in the neighbouring word as well, which would be 1 if the carry had got through.
TEST(payload, a_32bit_fixup_wraps_without_carrying_into_its_neighbour) {
  sim::machine pc;
  tiny_kernel kernel;
  kernel.fixups64.clear();
  sim::carry(kernel);
  unpack(kernel_physical_link_address + 2 * gib);
  EXPECT_EQ(load<uint64_t>(output + tiny_kernel::fixup32_offset), 0x01000000);
}

TEST(payload, ignores_headers_that_load_nothing) {
  sim::machine pc;
  tiny_kernel kernel;
  kernel.segments.push_back(kernel.segments[1]);
  // Type 4 is a note in ELF. Its alignment of 4 would halt the machine if the header were taken
  // for a loadable one, and its contents would be copied to the start of the kernel.
  kernel.segments[2].p_type = elf_segment_type{4};
  kernel.segments[2].p_paddr = kernel_physical_link_address;
  kernel.segments[2].p_align = 4;
  kernel.header.e_phnum = 3;
  sim::carry(kernel);
  unpack(moved_base);
  EXPECT_EQ(sim::virtual_base_of_kernel_at(output), moved_base);
}

// A damaged frame must return to the caller with one message and no block left on the heap. A
// frame cut to 12 bytes gets a message of its own, because it ends too early rather than holding
// wrong data.
TEST(payload, reports_a_damaged_frame_and_frees_the_workspace) {
  const struct {
    void (*damage)(sim::bytes& frame);
    const char* message;
  } cases[] = {
      {[](auto& frame) { frame.front() ^= 1; },
       "Input is not in the ZSTD format (wrong magic bytes)"},
      {[](auto& frame) { frame.back() ^= 1; }, "ZSTD-compressed data is corrupt"},
      {[](auto& frame) { frame = sim::compress(sim::bytes(8 * mib)); },
       "ZSTD-compressed data is corrupt"},
      {[](auto& frame) { frame.resize(12); }, "ZSTD-compressed data is probably corrupt"},
  };
  for (const auto& [damage, message] : cases) {
    sim::machine pc;
    sim::carry();
    sim::bytes frame = sim::compress(tiny_kernel().file());
    damage(frame);
    sim::carry_frame(frame);
    EXPECT_EQ(unpack(moved_base), -1);
    EXPECT_EQ(reported, message);
    EXPECT_TRUE(heap_is_empty());
  }
}

TEST(payload, reports_a_full_heap_or_a_refused_context) {
  for (const bool heap_full : {true, false}) {
    sim::machine pc;
    sim::carry();
    boot_heap_place();
    // Taking 100 KiB of the 192 leaves too little for the workspace. In the other round there is
    // room, but the library refuses the context; both give the same message.
    void* taken = heap_full ? boot_heap_alloc(100 * kib) : nullptr;
    pc.zstd_context_refused = !heap_full;
    EXPECT_EQ(unpack(moved_base), -1);
    EXPECT_EQ(reported, "Out of memory while allocating zstd_dctx");
    // The refusal holds until the heap is empty, so this has to come before the check.
    boot_heap_free(taken);
    EXPECT_TRUE(heap_is_empty());
  }
}

// Without program headers there is no segment to move, so the output must still equal the file
// byte for byte.
TEST(payload, takes_a_kernel_without_program_headers_as_it_stands) {
  sim::machine pc;
  tiny_kernel kernel;
  kernel.header.e_phnum = 0;
  sim::carry(kernel);
  const sim::bytes file = kernel.file();
  EXPECT_EQ(unpack(kernel_physical_link_address), tiny_kernel::entry_offset);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), at<uint8_t>(output)));
  EXPECT_TRUE(heap_is_empty());
}

// The value at a fix-up's location once the kernel is loaded for a virtual base.
uint64_t loaded_word(const tiny_kernel& kernel, uint64_t offset, uint64_t virtual_base) {
  // A machine for each call keeps one load from seeing the memory of another.
  sim::machine pc;
  sim::carry(kernel);
  unpack(virtual_base);
  return load<uint64_t>(output + offset);
}

// Subtracting the word loaded at the link address cancels what the file held there and leaves just
// the move. The 64-bit word moves by the whole delta, and the 32-bit one, no longer listed, by 0.
TEST(payload, either_list_may_be_empty_and_an_alignment_of_0_passes) {
  tiny_kernel kernel;
  kernel.fixups32.clear();
  kernel.segments[1].p_align = 0;
  const uint64_t delta = moved_base - kernel_physical_link_address;
  for (const auto& [offset, moved_by] : {std::pair(tiny_kernel::fixup64_offset, delta),
                                         std::pair(tiny_kernel::fixup32_offset, uint64_t{0})}) {
    EXPECT_EQ(loaded_word(kernel, offset, moved_base) -
                  loaded_word(kernel, offset, kernel_physical_link_address),
              moved_by);
  }
}

// The 4000 program headers of 56 bytes need 224000 bytes, more than the heap's 196608. The 64-bit
// fix-up one byte further on is refused because all 8 of its bytes must lie inside the kernel.
TEST(payload, halts_on_a_malformed_kernel) {
  const struct {
    void (*damage)(tiny_kernel& kernel);
    const char* message;
  } cases[] = {
      {[](auto& kernel) { kernel.header.magic = 0; }, "Kernel is not a valid ELF file"},
      {[](auto& kernel) { kernel.header.e_phnum = 4000; }, "Failed to allocate space for phdrs"},
      {[](auto& kernel) { kernel.segments[1].p_align = page_size; },
       "Alignment of LOAD segment isn't multiple of 2MB"},
      {[](auto& kernel) { kernel.fixups32 = {~uint64_t{0}}; },
       "32-bit relocation outside of kernel!\n"},
      {[](auto& kernel) { kernel.fixups64 = {tiny_kernel::fixup64_offset + 1}; },
       "64-bit relocation outside of kernel!\n"},
  };
  for (const auto& [damage, message] : cases) {
    sim::machine pc;
    pc.open_console();
    tiny_kernel kernel;
    damage(kernel);
    sim::carry(kernel);
    EXPECT_EQ(pc.run([] { unpack(moved_base); }), sim::outcome::halted);
    // A final newline in a message is kept here, unlike in a formatted fatal text.
    EXPECT_EQ(pc.console(), "\n\n" + std::string(message) + "\n\n -- System halted");
  }
}

}  // namespace
}  // namespace boot
