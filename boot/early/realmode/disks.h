// What the BIOS knows about the hard disks (Enhanced Disk Drive services), and their MBR
// signatures. The kernel matches its own disks against these.
#pragma once

namespace boot::realmode {

void realmode_edd_probe();

}  // namespace boot::realmode
