// Turns the text of a query into the paths whose union it asks for.
#pragma once

#include <string_view>
#include <vector>

#include "silo_image.h"
#include "xpath.h"

namespace zerv::xpath {

// Names are looked up in `image`. Throws for whatever is not in the subset.
std::vector<path> parse(std::string_view query, const silo_image& image, bool merge_steps);

}  // namespace zerv::xpath
