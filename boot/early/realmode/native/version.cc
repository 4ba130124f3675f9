// The text by which loaders name the image. Only the header refers to it.

#include "core/version.h"

extern "C" const char setup_version_text[] =
    QUARN_RELEASE " (" QUARN_BUILDER ") " QUARN_BUILD_STAMP;
