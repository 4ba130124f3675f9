// Quoted arguments in buffers that the caller need not manage. A message takes one slot for each
// argument that it names.
#pragma once

#include <cstddef>

#include "test/quoting.h"

namespace file_test {

// The text belongs to the slot, and lasts until that slot is used again. errno is preserved.
const char* quotearg_n_options(size_t slot, const char* arg, const quoting_options& options);

// Quotes into slot 0.
const char* quote(const char* arg);

}  // namespace file_test
