// The table of quote slots. It starts out static, so an ordinary message allocates nothing.
#include "test/quote_slots.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "test/diagnostics.h"

namespace file_test {
namespace {

struct quote_slot {
  size_t size;
  char* buffer;
};

constexpr size_t first_buffer_size = 256;
constexpr size_t fewest_allocated_slots = 8;
constexpr size_t most_slots = INT32_MAX;

char first_buffer[first_buffer_size];
quote_slot first_slot = {sizeof first_buffer, first_buffer};
constinit std::span<quote_slot> slots(&first_slot, 1);

template <typename T>
T* allocate_zeroed(size_t count) {
  void* block = calloc(count, sizeof(T));
  if (!block) xalloc_die();
  return static_cast<T*>(block);
}

void grow_table_for(size_t slot) {
  if (slot >= most_slots) xalloc_die();
  const size_t wanted =
      std::max({slots.size() + slots.size() / 2, fewest_allocated_slots, slot + 1});
  const size_t count = std::min(wanted, most_slots);
  auto* table = allocate_zeroed<quote_slot>(count);
  std::ranges::copy(slots, table);
  if (slots.data() != &first_slot) free(slots.data());
  slots = {table, count};
}

void replace_buffer(quote_slot& slot, size_t size) {
  if (slot.buffer != first_buffer) free(slot.buffer);
  slot = {size, allocate_zeroed<char>(size)};
}

}  // namespace

const char* quotearg_n_options(size_t slot, const char* arg, const quoting_options& options) {
  const int saved_errno = errno;
  if (slot >= slots.size()) grow_table_for(slot);
  quote_slot& entry = slots[slot];
  const size_t length = quotearg_buffer_restyled({entry.buffer, entry.size}, arg, options);
  if (length >= entry.size) {
    replace_buffer(entry, length + 1);
    quotearg_buffer_restyled({entry.buffer, entry.size}, arg, options);
  }
  errno = saved_errno;
  return entry.buffer;
}

const char* quote(const char* arg) { return quotearg_n_options(0, arg, locale_quote_options); }

}  // namespace file_test
