// The basic types of UEFI. Tables and protocols are declared once, in their 64-bit form; these
// types tell the call layer which members and arguments are narrower on 32-bit firmware.
#pragma once

#include <type_traits>

#include "core/address.h"
#include "core/efi_guid.h"

namespace boot {

class efi_status {
 public:
  static const efi_status success, load_error, invalid_parameter, unsupported, buffer_too_small,
      not_ready, out_of_resources, not_found, timeout;

  static constexpr uint64_t error_bit = bit(63);

  efi_status() = default;
  constexpr explicit efi_status(uint64_t code) : code_(code) {}

  constexpr uint64_t code() const { return code_; }
  // As 32-bit firmware has it: the error bit moves to bit 31.
  constexpr uint32_t narrowed() const { return high_half(code_) | low_half(code_); }
  constexpr bool failed() const { return code_ != 0; }  // A warning is no success either.
  constexpr bool operator==(const efi_status&) const = default;

 private:
  uint64_t code_;
};

inline constexpr efi_status efi_status::success{0};
inline constexpr efi_status efi_status::load_error{error_bit | 1};
inline constexpr efi_status efi_status::invalid_parameter{error_bit | 2};
inline constexpr efi_status efi_status::unsupported{error_bit | 3};
inline constexpr efi_status efi_status::buffer_too_small{error_bit | 5};
inline constexpr efi_status efi_status::not_ready{error_bit | 6};
inline constexpr efi_status efi_status::out_of_resources{error_bit | 9};
inline constexpr efi_status efi_status::not_found{error_bit | 14};
inline constexpr efi_status efi_status::timeout{error_bit | 18};

// UINTN: an integer as wide as the firmware. A plain uint64_t has 64 bits on all firmware.
struct efi_uintn {
  uint64_t value;

  constexpr efi_uintn(uint64_t initial = 0) : value(initial) {}
  constexpr operator uint64_t() const { return value; }
};

// A UINTN that sizes or counts what the firmware is asked for. Behind a pointer it goes both ways:
// the firmware reads the room of a buffer there, and writes what it used or needs.
struct efi_size : efi_uintn {
  using efi_uintn::efi_uintn;
};

using efi_handle = struct efi_opaque_handle*;
using efi_event = struct efi_opaque_event*;

// A member that points to a firmware function. Only efi_call can call it.
template <typename Signature>
struct efi_function {
  uint64_t address;
};

// A pointer member that we never use. It only keeps the following members in their places.
using efi_unused = void*;

// Whether T is as wide as the firmware.
template <typename T>
inline constexpr bool is_efi_word =
    std::is_pointer_v<T> || std::is_same_v<T, efi_uintn> || std::is_same_v<T, efi_size>;
template <typename Signature>
inline constexpr bool is_efi_word<efi_function<Signature>> = true;

struct efi_table_header {
  uint64_t signature;
  uint32_t revision;
  uint32_t header_size;
  uint32_t crc32;
  uint32_t reserved;
};

}  // namespace boot
