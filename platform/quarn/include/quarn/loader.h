// The module loader: first link a file into memory, then start it. The record's `exit` unloads it.
#pragma once

#include <span>
#include <string_view>

#include "quarn/module.h"

namespace quarn {

// False when all went well.
struct [[nodiscard]] module_refusal {
  const char* reason = nullptr;
  std::string_view subject{};  // The text at fault, if any: part of the file or the command line.
  int error = 0;               // The answer of the module's entry, if that is what failed.

  explicit operator bool() const { return reason; }
};

// Runs none of the module's code. The signature must be there, but is not verified. `area` is
// executable and, like the kernel, within reach of a sign-extended 32-bit address.
module_refusal module_link(std::span<const uint8_t> file, std::span<uint8_t> area,
                           const module_record*& module);

// Sets the parameters from the words "MODULE.PARAMETER=VALUE" before any "--", and calls the entry.
module_refusal module_start(const module_record& module, std::string_view command_line);

}  // namespace quarn
