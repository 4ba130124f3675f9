// Evaluates what stands between a step's brackets.
#pragma once

#include "node_streams.h"

namespace zerv::xpath {

struct context {
  node subject;
  // Its place among the candidates, from 1, and their number. Known where the step counts siblings.
  size_t place = 0;
  size_t size = 0;
};

bool satisfies(const silo_image& image, const expression& predicate, const context& where);

}  // namespace zerv::xpath
