// The kernel command-line options that the firmware road acts on itself.
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

struct stub_options {
  bool efi_nokaslr;
  bool efi_noinitrd;
  bool efi_no5lvl;
  bool efi_nochunk;
  bool efi_disable_pci_dma;
  int32_t efi_mem_encrypt;  // 1: asked for. -1: refused. 0: not mentioned.
};

const stub_options& efi_options();

// Also sets the log level, the soft-reserve choice and the graphics request. The line may be null.
efi_status efi_parse_cmdline_options(const char* command_line);

}  // namespace boot
