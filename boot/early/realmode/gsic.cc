#include "early/realmode/gsic.h"

#include "early/realmode/bios.h"
#include "early/realmode/cpu_probe.h"
#include "early/realmode/record.h"

namespace boot::realmode {

void realmode_gsic_query() {
  constexpr uint16_t function = 0xe980;
  constexpr uint32_t signature = 0x47534943;  // "GSIC"
  // The BIOSes of older machines may not survive the question.
  constexpr uint32_t lowest_level = 6;
  if (realmode_cpu_state.level < lowest_level) return;

  bios_regs regs;
  realmode_regs_init(regs);
  regs.ax = function;
  regs.edx = signature;
  bios_call(bios_service::system, &regs, &regs);
  realmode_record.bios_gsic_result[0] = regs.eax;
  realmode_record.bios_gsic_result[1] = regs.ebx;
  realmode_record.bios_gsic_result[2] = regs.ecx;
  realmode_record.bios_gsic_result[3] = regs.edx;
}

}  // namespace boot::realmode
