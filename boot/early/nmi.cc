// NMIs cannot be masked, and an unhandled one would reset the machine.

#include "core/console.h"
#include "early/exceptions.h"

namespace boot {
namespace {

volatile uint32_t spurious_nmi_count;

}  // namespace

void nmi_handler(exc_frame& /*frame*/, uint64_t /*error_code*/) {
  spurious_nmi_count = spurious_nmi_count + 1;
}

void nmi_report() {
  const uint32_t count = spurious_nmi_count;
  if (count == 0) return;
  con_write_text("Spurious early NMIs ignored: ");
  con_write_number(static_cast<int32_t>(count), 10, 1);
  con_write_text("\n");
}

}  // namespace boot
