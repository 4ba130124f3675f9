// Preloaded, this maps a mebibyte right above the stack, where some kernels place the vDSO. The run
// of mapped pages then goes on far beyond the stack's own mapping.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

[[gnu::constructor]] static void map_right_above_the_stack() {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  auto end = (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) | (page - 1)) + 1;
  unsigned char residency = 0;
  while (mincore(reinterpret_cast<void*>(end), page, &residency) == 0) end += page;
  void* const wanted = reinterpret_cast<void*>(end);
  constexpr size_t size = 1 << 20;
  constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE;
  if (mmap(wanted, size, PROT_READ, flags, -1, 0) != wanted) abort();
}
