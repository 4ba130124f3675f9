// The stack limit counts from the top of the stack: the end of the mapping that holds it. The C
// library finds that in the process's memory map. Without /proc, the kernel's layout of a new stack
// serves: the arguments, then the environment, then the file name that it ran, then a null pointer
// that ends the mapping. The loader may rewrite the pointers to these strings, never the strings
// themselves: it replaces each GLIBC_TUNABLES entry of the environment by a copy outside the stack,
// drops the variables that a privileged program must not see, and, started as the program, drops
// its own arguments and moves the kernel's mark for the file name to the program's name. So the
// strings are followed from the highest one that is still pointed to, up to that null pointer.
//
// mincore fails on pages that are not mapped, and bounds that walk by the end of the mapped pages
// above the frame. That end alone may lie too high, for another mapping may follow the stack's
// directly, as the vDSO may on older kernels. It stands in only when the strings lead nowhere.
#include "test/stack.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "test/arguments.h"

namespace file_test {
namespace {

uintptr_t lowest_stack_address = 0;
bool lowest_stack_address_known = false;

uintptr_t lowest_address_by_memory_map() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* lowest = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0;
  pthread_attr_destroy(&attributes);
  return known ? reinterpret_cast<uintptr_t>(lowest) : 0;
}

uintptr_t page_size() {
  const unsigned long size = getauxval(AT_PAGESZ);
  return size != 0 ? size : 4096;
}

// mincore fills in a byte for each page that it is asked about.
constexpr size_t most_pages_at_once = 64;

enum class mapping { mapped, not_mapped, unknown };

mapping pages_from(uintptr_t start, size_t pages) {
  unsigned char residency[most_pages_at_once];
  if (mincore(reinterpret_cast<void*>(start), pages * page_size(), residency) == 0) {
    return mapping::mapped;
  }
  return errno == ENOMEM ? mapping::not_mapped : mapping::unknown;
}

// The end of the mapped pages from the one that holds `address` on, or 0 when mincore cannot tell.
uintptr_t end_of_mapped_pages(uintptr_t address) {
  uintptr_t end = (address & ~(page_size() - 1)) + page_size();
  size_t pages = 1;
  mapping ahead;
  while ((ahead = pages_from(end, pages)) == mapping::mapped) {
    end += pages * page_size();
    pages = std::min(2 * pages, most_pages_at_once);
  }
  // The `pages` from `end` on, a power of two, hold one that is not mapped. Halve them down to it.
  while (ahead == mapping::not_mapped && pages > 1) {
    pages /= 2;
    ahead = pages_from(end, pages);
    if (ahead == mapping::mapped) {
      end += pages * page_size();
      ahead = mapping::not_mapped;  // It is in the other half.
    }
  }
  return ahead == mapping::not_mapped ? end : 0;
}

const char* at(uintptr_t address) { return reinterpret_cast<const char*>(address); }

uintptr_t end_of(const char* text) { return reinterpret_cast<uintptr_t>(text) + strlen(text) + 1; }

// The highest end among the argument and environment strings in [low, high), 0 without any.
uintptr_t end_of_highest_string(uintptr_t low, uintptr_t high) {
  uintptr_t end = 0;
  const auto consider = [&](const char* text) {
    const auto start = reinterpret_cast<uintptr_t>(text);
    if (start >= low && start < high) end = std::max(end, end_of(text));
  };
  for (int index = 0; index < expr_count; ++index) consider(expr_args[index]);
  for (char** variable = environ; *variable; ++variable) consider(*variable);
  return end;
}

// The end of the null pointer that follows the strings from `from` on, when it ends a page and lies
// below `high`; else 0. None of the strings that lost their pointer is empty.
uintptr_t end_of_strings(uintptr_t from, uintptr_t high) {
  uintptr_t next = from;
  while (next < high && *at(next) != '\0') next += strnlen(at(next), high - next) + 1;
  const uintptr_t end = next + sizeof(void*);
  if (end > high || end % page_size() != 0) return 0;
  return *reinterpret_cast<void* const*>(next) == nullptr ? end : 0;
}

// Without strings that lead to it, the top is the end of the mapped pages, or unknown: 0.
uintptr_t stack_top() {
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t mapped_end = end_of_mapped_pages(here);
  const uintptr_t high = mapped_end != 0 ? mapped_end : UINTPTR_MAX;
  const uintptr_t strings_end = end_of_highest_string(here, high);
  const uintptr_t top = strings_end != 0 ? end_of_strings(strings_end, high) : 0;
  return top != 0 ? top : mapped_end;
}

uintptr_t lowest_address_by_stack_strings() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  const uintptr_t top = stack_top();
  // The stack grows by whole pages, and none may take it beyond the limit.
  const uintptr_t size = limit.rlim_cur & ~(page_size() - 1);
  return size < top ? top - size : 0;
}

uintptr_t find_lowest_stack_address() {
  const uintptr_t lowest = lowest_address_by_memory_map();
  return lowest != 0 ? lowest : lowest_address_by_stack_strings();
}

}  // namespace

size_t stack_room() {
  if (!lowest_stack_address_known) {
    lowest_stack_address = find_lowest_stack_address();
    lowest_stack_address_known = true;
  }
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here > lowest_stack_address ? here - lowest_stack_address : 0;
}

}  // namespace file_test
