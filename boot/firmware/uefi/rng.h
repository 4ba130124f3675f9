// The random number generator protocol (UEFI, chapter 37).
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

struct efi_rng {
  static constexpr efi_guid guid = "3152bca5-eade-433d-862e-c01cdc291f44"_guid;
  static constexpr efi_guid raw_algorithm = "e43176d7-b6e8-4827-b784-7ffdc4b68561"_guid;
  static constexpr const efi_guid* default_algorithm = nullptr;

  efi_unused get_info;
  efi_function<efi_status(efi_rng*, const efi_guid* algorithm, efi_size size, void* buffer)>
      get_rng;
};

}  // namespace boot
