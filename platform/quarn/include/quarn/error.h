// The kernel's error numbers. Routines return 0 or one of these.
#pragma once

namespace quarn::error {

inline constexpr int out_of_memory = -12;
inline constexpr int busy = -16;
inline constexpr int exists = -17;
inline constexpr int invalid_argument = -22;
inline constexpr int out_of_range = -34;
inline constexpr int not_supported = -95;
inline constexpr int address_not_available = -99;

}  // namespace quarn::error
