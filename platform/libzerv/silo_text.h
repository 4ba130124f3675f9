// A silo as text: XML again, or a listing of its records.
#pragma once

#include <string>

#include "silo_image.h"

namespace zerv {

// `top` is the document or an element; `flags` are the ZV_EXPORT_ bits.
std::string to_xml(const silo_image& image, position top, unsigned flags);

std::string to_listing(const silo_image& image);

}  // namespace zerv
