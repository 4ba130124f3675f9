// The stack limit counts from the top of the stack. The C library finds that in the process's
// memory map. Without /proc, the strings that the kernel copies to the top of a new stack serve:
// the arguments, then the environment, then the file name that it ran, followed only by a null
// pointer. The kernel's mark for that file name cannot serve alone: a loader that was started as
// the program moves it to the program's name, among the arguments.
#include "test/stack.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

uintptr_t end_of(const char* text) { return reinterpret_cast<uintptr_t>(text) + strlen(text) + 1; }

uintptr_t end_of_highest_string() {
  uintptr_t end = 0;
  for (int index = 0; index < expr_count; ++index) end = std::max(end, end_of(expr_args[index]));
  for (char** variable = environ; *variable; ++variable) end = std::max(end, end_of(*variable));
  return end;
}

// The file name that the kernel ran follows the highest of the arguments and the environment,
// whether the mark still leads to it or not. Without any of them, the top is unknown: 0.
uintptr_t stack_top() {
  const uintptr_t end = end_of_highest_string();
  return end != 0 ? end_of(reinterpret_cast<const char*>(end)) + sizeof(void*) : 0;
}

uintptr_t lowest_address_by_stack_strings() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  const uintptr_t top = stack_top();
  // The stack grows by whole pages, and none may take it beyond the limit.
  const uintptr_t page_size = getauxval(AT_PAGESZ) != 0 ? getauxval(AT_PAGESZ) : 4096;
  const uintptr_t size = limit.rlim_cur & ~(page_size - 1);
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
