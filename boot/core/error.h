// The error numbers of routines that return 0 or a negative number.
#pragma once

namespace boot::error {

inline constexpr int failed = -1;  // Already reported, or the value asked for is absent.
inline constexpr int hypervisor_failed = -5;
inline constexpr int try_again = -11;
inline constexpr int out_of_memory = -12;
inline constexpr int invalid_argument = -22;
inline constexpr int out_of_range = -34;
inline constexpr int no_data = -61;
inline constexpr int not_available = -95;

}  // namespace boot::error
