#include "firmware/uefi/call.h"

namespace boot {

bool efi_is_64bit = true;

}  // namespace boot
