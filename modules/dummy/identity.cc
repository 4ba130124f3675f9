// What the module's file says about itself to the loader and to tools.

#include "quarn/module.h"

namespace {

// One array, because the compiler is free to reorder several.
[[gnu::section(QUARN_MODULE_INFO_SECTION), gnu::used]] const char information[] =
    "alias=rtnl-link-dummy\0"
    "description=Dummy netdevice driver which discards all packets sent to it\0"
    "license=GPL\0"
    "parm=numdummies:Number of dummy pseudo devices\0"
    "parmtype=numdummies:int\0"
    "depends=\0"
    "intree=Y\0"
    "name=dummy\0"
    "retpoline=Y\0"
    "vermagic=" QUARN_VERSION_MAGIC;

// Left to itself the compiler aligns so large an object further, and readers of notes take the
// section's alignment for their padding.
[[gnu::section(QUARN_MODULE_NOTE_SECTION), gnu::used,
  gnu::aligned(alignof(quarn::build_notes))]] constexpr quarn::build_notes notes;

}  // namespace
