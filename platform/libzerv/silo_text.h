// A silo as text: XML again, or a listing of its records.
#pragma once

#include <string>

#include "silo_image.h"

namespace zerv {

// The caller frees these texts with g_free(). They are valid UTF-8, whatever bytes the silo holds.

// `top` is the document or an element; `flags` are the ZV_EXPORT_ bits.
char* to_xml(const silo_image& image, position top, unsigned flags);

char* to_listing(const silo_image& image);

}  // namespace zerv
