// An SNP guest's CPUID table. The platform vouches for it, so it is preferred to the hypervisor,
// which is asked only for what differs from one processor to the next.
#pragma once

#include "early/sev/cc_blob.h"
#include "early/sev/cpuid.h"

namespace boot {

// Takes a copy of the table. An unusable one ends the guest.
void snp_cpuid_table_install(const cc_blob& blob);

// Makes the table say that there is a service module.
void snp_cpuid_table_add_service_module();

// Returns 0 with the query answered, error::not_available without a table, or
// error::invalid_argument when the table lacks something that the answer depends on.
int snp_cpuid_lookup(cpuid_callback ask_hypervisor, ghcb* page, cpuid_query& query);

}  // namespace boot
