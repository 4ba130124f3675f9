#include "early/realmode/heap.h"

#include "early/realmode/console.h"
#include "early/realmode/cpu.h"
#include "early/realmode/record.h"
#include "early/realmode/utility.h"

namespace boot::realmode {
namespace {

constexpr int32_t stack_size = 0x400;
// The header counts from the end of the boot sector.
constexpr int32_t heap_end_bias = 0x200;

// Offsets in the setup's segment. A mean loader can put the end below the start.
int32_t realmode_heap_next;
int32_t realmode_heap_end;

int32_t next_block() { return (realmode_heap_next + 1) & ~1; }

}  // namespace

void heap_init() {
  heap_reset();
  if (loader_gave_heap()) {
    realmode_heap_end = min(realmode_record.load_header.setup_heap_end + heap_end_bias,
                            cpu::stack_pointer() - stack_size);
  } else {
    realmode_heap_end = cpu::setup_end_offset();
    realmode_puts("WARNING: Ancient bootloader, some functionality may be limited!\n");
  }
}

void heap_reset() { realmode_heap_next = cpu::setup_end_offset(); }

bool heap_has_room(uint32_t size) {
  return realmode_heap_end - next_block() >= static_cast<int32_t>(size);
}

void* heap_take(uint32_t size) {
  if (!heap_has_room(size)) return nullptr;
  const int32_t block = next_block();
  realmode_heap_next = block + size;
  return cpu::near_pointer(block);
}

}  // namespace boot::realmode
