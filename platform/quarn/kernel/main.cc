// The kernel's whole life.

#include "kernel/console.h"
#include "kernel/report.h"

namespace quarn {

extern "C" [[noreturn]] void kernel_main(const entry_state& state) {
  const boot_record record{state.record};
  print("\n");
  report("kernel", "Quarn stand-in");
  report_kernel(state);
  report_record(record);
  report_firmware(record);
  report_module(record);
  report("kernel", "done");
  power_off();
}

}  // namespace quarn
