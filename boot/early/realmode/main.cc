#include "early/realmode/main.h"

#include "early/realmode/bios.h"
#include "early/realmode/cmdline.h"
#include "early/realmode/console.h"
#include "early/realmode/console_options.h"
#include "early/realmode/cpu.h"
#include "early/realmode/cpu_check.h"
#include "early/realmode/disks.h"
#include "early/realmode/gsic.h"
#include "early/realmode/heap.h"
#include "early/realmode/keyboard.h"
#include "early/realmode/memory_sizes.h"
#include "early/realmode/port_io.h"
#include "early/realmode/protected_mode.h"
#include "early/realmode/record.h"
#include "early/realmode/video/video.h"

namespace boot::realmode {
namespace {

// Some BIOSes tune the machine for the mode that the operating system will run in.
void announce_long_mode() {
  constexpr uint16_t declare_target_mode = 0xec00;
  constexpr uint16_t long_mode_only = 2;
  bios_command(bios_service::system, {.ax = declare_target_mode, .bx = long_mode_only});
}

}  // namespace

void realmode_main() {
  realmode_port_io_init();
  realmode_header_copy();
  realmode_console_init();
  if (cmdline_has("debug")) realmode_puts("early console in setup code\n");
  heap_init();

  if (realmode_cpu_check() != 0) {
    realmode_puts("Unable to boot - please use a kernel appropriate for your CPU.\n");
    realmode_halt();
  }
  announce_long_mode();

  realmode_detect_memory();
  realmode_keyboard_init();
  realmode_gsic_query();
  realmode_edd_probe();
  realmode_video_setup();
  realmode_go_protected();
}

}  // namespace boot::realmode
