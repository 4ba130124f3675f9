/*
 * Checks that a kernel file can be unpacked, moved into place and relocated by the stub, and works
 * out the numbers for doing so. prepare_kernel runs the steps in a fixed order: identity,
 * segments, entry, relocation table, moves, fix-ups and protected ranges, where later steps rely
 * on what earlier ones have refused. Offsets count from the kernel's first byte at its physical
 * link address. The file is changed only by a relocation table that may be added at its end.
 */
#include "image/kernel.h"

#include "core/heap.h"
#include "image/fixups.h"

namespace boot::image {
namespace {

// The footprint starts 16 MiB into the mapping area of 1 GiB, which leaves 1008 MiB.
constexpr uint64_t largest_footprint = kernel_mapping_area_size - kernel_physical_link_address;

// A segment's move inside the footprint, where the stub has unpacked the file.
struct segment {
  std::string name;
  // Both have the segment's size in the file: the source is an offset there, the destination one
  // in the footprint. Only memory_size includes the zero-filled rest.
  memory_region source, destination;
  uint64_t memory_size;
  bool executable;

  uint64_t memory_end() const { return destination.start + memory_size; }
};

bool overlap(memory_region first, memory_region second) {
  // Regions that merely touch do not overlap, and an empty one overlaps nothing.
  return std::max(first.start, second.start) < std::min(first.end(), second.end());
}

[[noreturn]] void refuse_as_too_large() {
  throw refusal("too large for the 1 GiB kernel mapping area, which has room for " +
                std::to_string(largest_footprint / mib) + " MiB");
}

void check_identity(const bytes& file) {
  // The size is tested first, so that the comparison stays inside a very short file.
  if (file.size() < SELFMAG || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    throw refusal("not an ELF file");
  }
  const auto header = read_value<Elf64_Ehdr>(file, 0);
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != EM_X86_64 || header.e_type != ET_EXEC) {
    throw refusal("not an ELF64 executable for x86-64");
  }
  // The headers are read as an array of Elf64_Phdr, which another entry size would put out of
  // step.
  if (header.e_phentsize != sizeof(Elf64_Phdr)) throw refusal("malformed program headers");
  if (header.e_phnum * sizeof(Elf64_Phdr) >= boot_heap_size) {
    throw refusal("more program headers than the boot heap can hold");
  }
}

std::vector<segment> loaded_segments(const elf64_file& kernel) {
  std::vector<segment> segments;
  for (size_t i = 0; i < kernel.segments.size(); ++i) {
    const Elf64_Phdr& header = kernel.segments[i];
    if (header.p_type != PT_LOAD) continue;
    const std::string name = "segment " + std::to_string(i);
    if (!is_aligned(header.p_align, kernel_alignment)) {
      throw refusal(name + " is aligned to " + hex(header.p_align) +
                    ", which is not a multiple of 2 MiB (link with -z max-page-size=0x200000)");
    }
    const uint64_t memory_size = std::max(header.p_memsz, header.p_filesz);
    if (memory_size == 0) continue;
    // This also keeps the subtraction for the offset below from wrapping around.
    if (header.p_paddr < kernel_physical_link_address) {
      throw refusal(name + " lies below 16 MiB, at the physical address " + hex(header.p_paddr));
    }
    // The kernel runs in the top 2 GiB, at its physical addresses plus the offset. A segment
    // linked below them is one that the kernel copies to its fixed address itself.
    if (header.p_vaddr >= kernel_virtual_offset &&
        header.p_vaddr - header.p_paddr != kernel_virtual_offset) {
      throw refusal(name + " has the virtual address " + hex(header.p_vaddr) +
                    ", which is not its physical address " + hex(header.p_paddr) + " plus " +
                    hex(kernel_virtual_offset));
    }
    const uint64_t offset = header.p_paddr - kernel_physical_link_address;
    // Tested in two steps, because the sum of offset and size could overflow.
    if (offset > largest_footprint || memory_size > largest_footprint - offset) {
      refuse_as_too_large();
    }
    segments.push_back({.name = name,
                        .source = {header.p_offset, header.p_filesz},
                        .destination = {offset, header.p_filesz},
                        .memory_size = memory_size,
                        .executable = (header.p_flags & PF_X) != 0});
  }
  return segments;
}

uint64_t checked_entry_offset(const elf64_file& kernel, const std::vector<segment>& segments) {
  const uint64_t offset = kernel.header.e_entry - kernel_physical_link_address;
  // The destination ends with the segment's bytes in the file, so an entry in the zero-filled rest
  // is refused. An entry below the link address wraps to a huge offset that no segment holds.
  const auto holds_entry = [&](const segment& s) { return overlap(s.destination, {offset, 1}); };
  if (std::ranges::none_of(segments, holds_entry)) {
    throw refusal("the entry " + hex(kernel.header.e_entry) +
                  " is not a physical address inside a segment");
  }
  return offset;
}

// The stub moves the segments one after the other, and reads the table last.
void check_moves(const std::vector<segment>& segments, memory_region table) {
  for (auto moved = segments.begin(); moved != segments.end(); ++moved) {
    // Only later sources matter, since the earlier segments have already been moved. If one of
    // 0x3000 bytes goes from 0x1000 to 0x2000, it fills the room up to 0x5000 and would destroy a
    // later source at 0x4000.
    for (const segment& later : std::span(moved + 1, segments.end())) {
      if (overlap(moved->destination, later.destination)) {
        throw refusal(moved->name + " and " + later.name + " overlap");
      }
      // A segment that is in place already overwrites nothing.
      if (moved->source.start != moved->destination.start &&
          overlap(moved->destination, later.source)) {
        throw refusal("moving " + moved->name + " into place would overwrite " + later.name +
                      " before it is moved");
      }
    }
    if (overlap(moved->destination, table)) {
      throw refusal("moving " + moved->name + " into place would overwrite the relocation table");
    }
  }
}

// Returns the highest offset in the list.
uint64_t check_fixups(const std::vector<uint64_t>& offsets, uint64_t word_size,
                      uint64_t kernel_size, memory_region table) {
  uint64_t highest = 0;
  for (const uint64_t offset : offsets) {
    const auto name = [&] { return "the fix-up at " + link_address(offset); };
    // The first test catches offsets so large that the addition in the second would wrap around.
    if (offset > kernel_size || offset + word_size > kernel_size) {
      throw refusal(name() + " lies outside the kernel");
    }
    // The table is read while the fix-ups are made, so a write into it could change entries still
    // to come.
    if (overlap({offset, word_size}, table)) {
      throw refusal(name() + " would overwrite the relocation table");
    }
    highest = std::max(highest, offset);
  }
  // An empty list gives 0, which leaves the other list's result to decide the maximum.
  return highest;
}

// The runs of executable segments that no other segment interrupts, from the lowest up.
std::vector<memory_region> executable_ranges(std::vector<segment> segments) {
  // Sorts a copy, as check_moves needs the segments in the order of the program headers.
  std::ranges::sort(segments, {}, [](const segment& s) { return s.destination.start; });
  std::vector<memory_region> ranges;
  bool in_run = false;
  for (const segment& next : segments) {
    if (next.executable && !in_run) ranges.push_back({next.destination.start, 0});
    // The run grows to the end of its newest segment, gaps included. Code at 0 to 2 and 2 to 4
    // MiB, data at 4 to 6 and code at 6 to 8 gives two ranges: 0 to 4 and 6 to 8 MiB.
    if (next.executable) ranges.back().size = next.memory_end() - ranges.back().start;
    in_run = next.executable;
  }
  return ranges;
}

// The stub can protect one range at the kernel's start and one more. When there are several to
// choose from, the entry's matters most: the kernel maps the others itself.
void choose_protected_ranges(prepared_kernel& kernel, const std::vector<memory_region>& ranges,
                             uint64_t entry_offset) {
  for (const memory_region range : ranges) {
    if (range.start == 0) {
      kernel.exec_head = range;
    } else if (!overlap(kernel.exec_tail, {entry_offset, 1})) {
      kernel.exec_tail = range;
    }
  }
}

}  // namespace

prepared_kernel prepare_kernel(bytes file) {
  check_identity(file);
  elf64_file elf(std::move(file));
  const std::vector<segment> segments = loaded_segments(elf);
  const uint64_t entry_offset = checked_entry_offset(elf, segments);

  prepared_kernel kernel{};
  // There is at least one segment here, or checked_entry_offset would have refused the kernel.
  kernel.unpacked_min_size = std::ranges::max(segments, {}, &segment::memory_end).memory_end();
  // This may append the table, so the file's final size and the table's place can be taken only
  // afterwards.
  const fixup_lists fixups = provide_relocation_table(elf, kernel.unpacked_min_size);
  if (elf.content.size() > largest_footprint) refuse_as_too_large();
  const memory_region table{elf.content.size() - fixups.table_size(), fixups.table_size()};
  check_moves(segments, table);

  // The highest offset that any fix-up of either width has.
  kernel.reloc_window = std::max(
      check_fixups(fixups.of_32bit_words, sizeof(uint32_t), kernel.unpacked_min_size, table),
      check_fixups(fixups.of_64bit_words, sizeof(uint64_t), kernel.unpacked_min_size, table));
  choose_protected_ranges(kernel, executable_ranges(segments), entry_offset);
  kernel.file = std::move(elf.content);
  return kernel;
}

}  // namespace boot::image
