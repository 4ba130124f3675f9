// The sections of the report of what the kernel was handed.
#pragma once

#include "kernel/processor.h"
#include "kernel/record.h"

namespace quarn {

// Where it runs, whether it arrived whole, and the processor's state.
void report_kernel(const entry_state& state);

void report_record(boot_record record);

// What is left of UEFI firmware, if that is where it came from.
void report_firmware(boot_record record);

// What the module does, if the initrd is one.
void report_module(boot_record record);

}  // namespace quarn
