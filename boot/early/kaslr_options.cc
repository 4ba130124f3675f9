#include "early/kaslr_options.h"

#include <algorithm>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/load_header.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/params.h"

namespace boot {
namespace {

bool memmap_is_full(const kaslr_options& options) {
  return options.memmap_region_count == options.memmap_regions.size();
}

void lower_limit(kaslr_options& options, uint64_t limit) {
  if (limit) options.placement_limit = std::min(options.placement_limit, limit);
}

// SIZE@START adds memory, SIZE#START, SIZE$START and SIZE!START take it away, and SIZE alone is a
// limit. Returns whether the list can go on.
bool apply_memmap_piece(kaslr_options& options, const char* piece) {
  if (str_starts_with(piece, "exactmap")) return false;
  const char* rest;
  const uint64_t size = parse_size(piece, &rest);
  if (rest == piece) return false;
  if (*rest == '@') return true;

  const bool has_start = *rest == '#' || *rest == '$' || *rest == '!';
  if (const uint64_t start = has_start ? parse_size(rest + 1, nullptr) : 0) {
    options.memmap_regions[options.memmap_region_count++] = {start, size};
  } else {
    lower_limit(options, size);
  }
  return true;
}

void apply_memmap(kaslr_options& options, const char* list) {
  while (!memmap_is_full(options) && apply_memmap_piece(options, list)) {
    list = strchr(list, ',');
    if (!list) return;
    ++list;
    options.memmap_overflow = memmap_is_full(options);
  }
}

void apply_huge_page_size(kaslr_options& options, const char* value) {
  const bool gigabyte = parse_size(value, nullptr) == gib;
  if (gigabyte && options.gb_pages_selected) stub_warn("Repeatedly set hugeTLB page size of 1G!\n");
  options.gb_pages_selected = gigabyte;
}

// Returns whether to go on with the next item.
bool apply(kaslr_options& options, const param& item) {
  if (item.is("memmap")) {
    apply_memmap(options, item.value);
  } else if (item.is("hugepagesz")) {
    apply_huge_page_size(options, item.value);
  } else if (item.is("hugepages") && options.gb_pages_selected) {
    options.gb_pages_wanted = parse_u64(item.value, nullptr, automatic_base);
  } else if (item.is("mem") && !str_equals(item.value, "nopentium")) {
    const uint64_t limit = parse_size(item.value, nullptr);
    lower_limit(options, limit);
    return limit != 0;
  }
  return true;
}

}  // namespace

kaslr_options kaslr_parse_options(const char* command_line, uint64_t placement_limit) {
  kaslr_options options{};
  options.placement_limit = placement_limit;

  const size_t length = strnlen(command_line, command_line_length_max);
  const heap_block<char> copy(length + 1);
  if (!copy) stub_fatal("Failed to allocate space for tmp_cmdline");
  memcpy(copy.get(), command_line, length);
  copy.get()[length] = '\0';

  for (const param& item : params(copy.get())) {
    if (item.value && !apply(options, item)) break;
  }
  return options;
}

}  // namespace boot
