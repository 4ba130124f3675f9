#include "early/sev/status.h"

namespace boot {

// The move copies only initialised data, and these are set before the move.
[[gnu::section(".data")]] uint64_t enc_mask = 0;
[[gnu::section(".data")]] uint64_t sev_status_word = 0;

}  // namespace boot
