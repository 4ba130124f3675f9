// Stops the build when the decoder's source is not one that the stub can use.

#include <decompress/zstd_decompress_internal.h>

#include "core/payload.h"

static_assert(ZSTD_VERSION_NUMBER == 10507, "ZSTD_SOURCE_DIR must hold zstd 1.5.7");
static_assert(sizeof(ZSTD_DCtx) <= boot::zstd_workspace_size,
              "the decoder's context does not fit its workspace");
