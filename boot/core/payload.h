// The compressed kernel that the image carries, and its unpacking.
#pragma once

#include "core/kernel_format.h"

namespace boot {

// The packer derives these from the kernel. Offsets count from the kernel's first byte.
extern "C" {
extern const uint8_t payload_data[];      // One zstd frame, then its unpacked size.
extern const uint32_t payload_in_len;     // Of both together.
extern const uint32_t payload_out_len;    // Of the unpacked file, relocation table included.
extern const uint64_t unpacked_min_size;  // Of the loaded kernel.
extern const uint64_t reloc_window;       // The highest offset that a fix-up may name.
extern const uint64_t exec_head_size;     // The kernel's code: one range from offset 0,
extern const uint64_t exec_tail_offset;   // and one further up.
extern const uint64_t exec_tail_size;
}

inline constexpr int32_t zstd_workspace_size = 95960;

// The memory that payload_unpack needs at its output.
inline uint64_t payload_footprint() { return kernel_footprint(payload_out_len, unpacked_min_size); }

using unpack_error_fn = void (*)(const char* message);

// Unpacks and loads the kernel at `output` and relocates it to run at `virtual_base`. Returns the
// entry's offset from `output`, or -1 after `error_fn` has been told why decompression failed.
// A kernel that decompresses but is malformed halts the machine.
int64_t payload_unpack(uint64_t output, uint64_t virtual_base, unpack_error_fn error_fn);

}  // namespace boot
