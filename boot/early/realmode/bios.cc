#include "early/realmode/bios.h"

#include "early/realmode/cpu.h"

namespace boot::realmode {

void realmode_regs_init(bios_regs& regs) {
  regs = {};
  regs.eflags = carry_flag;
  regs.ds = regs.es = cpu::setup_segment();
  regs.fs = cpu::read_fs();
  regs.gs = cpu::read_gs();
}

bios_regs bios_query(bios_service service, bios_arguments arguments) {
  bios_regs regs;
  realmode_regs_init(regs);
  regs.ax = arguments.ax;
  regs.bx = arguments.bx;
  regs.cx = arguments.cx;
  regs.dx = arguments.dx;
  bios_call(service, &regs, &regs);
  return regs;
}

void bios_command(bios_service service, bios_arguments arguments) {
  bios_query(service, arguments);
}

}  // namespace boot::realmode
