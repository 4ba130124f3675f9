// What the image tells loaders about itself. None of our code reads it.

#include "core/boot_data.h"
#include "core/version.h"

namespace boot {

struct image_info {
  char magic[4];
  uint32_t header_size;
  uint32_t full_size;
  uint32_t node_type_limit;
};

extern "C" constexpr image_info image_info_record = {
    .magic = {'Q', 'T', 'o', 'P'},
    .header_size = sizeof(image_info),
    .full_size = sizeof(image_info),
    .node_type_limit = static_cast<uint32_t>(boot_data_type::indirect) |
                       static_cast<uint32_t>(boot_data_type::placement_regions),
};

// Secure Boot revokes images by generation. A line is: component, generation, vendor, package,
// version, address.
[[gnu::section(".sbat"), gnu::used]] constexpr char sbat_text[] =
    "sbat,1,SBAT Version,sbat,1," SBAT_FORMAT_URL
    "\n"  //
    "kernel.tavrin,1,Morlane,quarn-kernel," QUARN_RELEASE "," SBAT_CONTACT "\n";

}  // namespace boot
