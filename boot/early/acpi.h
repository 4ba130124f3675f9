// The two things that the legacy road wants from the ACPI tables.
#pragma once

#include <span>

#include "core/address.h"

namespace boot {

// The root pointer's address, or 0: from the loader, the firmware's tables or the BIOS's memory.
uint64_t acpi_rsdp_find();

// The memory that cannot be hot-removed. Empty when the tables do not say, or are malformed.
std::span<const memory_region> acpi_srat_immovable_regions();

}  // namespace boot
