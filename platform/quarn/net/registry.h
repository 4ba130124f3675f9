// What link types need of the list of devices.
#pragma once

#include "quarn/link.h"

namespace quarn {

// The caller holds the routing lock.
void devices_unregister(const link_type* type);

}  // namespace quarn
