// The firmware call layer: the one way to read the firmware's tables and to call its functions.
// It alone knows how 32-bit firmware differs. Never use "->" on a table or a protocol.
//
//   efi_get(image, &efi_loaded_image_protocol::load_options)
//   efi_call(boot_services(), &efi_boot_services::free_pool, buffer)
//   efi_call(file, &efi_file::read, &size, buffer)        // A protocol is passed to itself.
#pragma once

#include "firmware/uefi/layout32.h"

namespace boot {

inline constexpr size_t efi_mixed_slot_count = 8;

extern "C" {
// False from the moment that 32-bit firmware has entered the image.
extern bool efi_is_64bit;

// Leaves long mode, calls a 32-bit function with the slots as its arguments, and comes back.
uint32_t efi_mixed_call(uint32_t function, const uint32_t slots[efi_mixed_slot_count]);
}

inline size_t efi_word_size() { return efi_is_64bit ? sizeof(uint64_t) : sizeof(uint32_t); }

// The largest UINTN of the firmware.
inline uint64_t efi_uintn_max() { return efi_is_64bit ? UINT64_MAX : UINT32_MAX; }

// 32-bit firmware runs with paging off.
inline uint64_t efi_highest_address() {
  return efi_is_64bit ? highest_address : highest_32bit_address;
}

template <typename T>
T efi_load(uint64_t address) {
  if constexpr (is_efi_word<T>) {
    return std::bit_cast<T>(efi_is_64bit ? load<uint64_t>(address) : load<uint32_t>(address));
  } else {
    return load<T>(address);
  }
}

template <typename Table, typename Member>
[[gnu::always_inline]] inline Member efi_get(const Table* table, Member Table::*member) {
  const size_t offset = efi_is_64bit ? efi_offset64(member) : efi_offset32(member);
  return efi_load<Member>(address_of(table) + offset);
}

// An array of events for the firmware to read.
template <size_t count>
class efi_event_array {
 public:
  explicit efi_event_array(const std::array<efi_event, count>& events) {
    // On 32-bit firmware each store overwrites the zero upper half of the one before.
    for (size_t i = 0; i < count; ++i) {
      store(address_of(words_) + i * efi_word_size(), address_of(events[i]));
    }
  }

 private:
  uint64_t words_[count];
};

// The arguments of one call to 32-bit firmware. A value that does not fit the firmware's word is
// never cut: the call fails as the firmware fails an impossible request, and does not happen.
class efi_mixed_arguments {
 public:
  template <typename T>
  static constexpr size_t slots_for = sizeof(T) == sizeof(uint64_t) && !is_efi_word<T> &&
                                              !std::is_same_v<T, efi_status>
                                          ? 2
                                          : 1;

  template <typename T>
  void add(T argument) {
    if constexpr (std::is_pointer_v<T>) {
      prepare_target(argument);
      push_word(address_of(argument), efi_status::invalid_parameter);
    } else if constexpr (std::is_same_v<T, efi_status>) {
      push(argument.narrowed());
    } else if constexpr (std::is_same_v<T, efi_size>) {
      push_word(argument, efi_status::out_of_resources);
    } else if constexpr (is_efi_word<T>) {
      push_word(argument, efi_status::invalid_parameter);
    } else {
      push(static_cast<uint64_t>(argument));
      if constexpr (slots_for<T> == 2) push(high_half(argument));
    }
  }

  template <typename Result>
  Result call(uint64_t function) const {
    if (refusal_.failed()) {
      if constexpr (std::is_same_v<Result, efi_status>) return refusal_;
      return Result{};
    }
    const uint32_t result = efi_mixed_call(low_half(function), slots_);
    if constexpr (std::is_same_v<Result, efi_status>) {
      constexpr uint32_t error_bit32 = bit(31);
      return efi_status(join_halves(result & ~error_bit32, result & error_bit32));
    } else {
      return std::bit_cast<Result>(uint64_t{result});
    }
  }

 private:
  // Of a word that the firmware may write, it writes only the lower half. A size there it reads
  // first.
  template <typename T>
  void prepare_target([[maybe_unused]] T* target) {
    if constexpr (std::is_same_v<T, efi_size>) {
      if (target) refuse_unless_fits(*target, efi_status::out_of_resources);
    } else if constexpr (is_efi_word<T> && !std::is_const_v<T>) {
      if (target) store<uint32_t>(address_of(target) + sizeof(uint32_t), 0);
    }
  }

  void refuse_unless_fits(uint64_t value, efi_status refusal) {
    if (high_half(value) && !refusal_.failed()) refusal_ = refusal;
  }

  void push_word(uint64_t value, efi_status refusal) {
    refuse_unless_fits(value, refusal);
    push(value);
  }

  void push(uint64_t value) { slots_[used_++] = low_half(value); }

  uint32_t slots_[efi_mixed_slot_count] = {};
  size_t used_ = 0;
  efi_status refusal_ = efi_status::success;
};

// Out of line, so that there is one copy for each signature and not one for each call.
template <typename Result, typename... Parameters>
[[gnu::noinline]] Result efi_invoke(efi_function<Result(Parameters...)> function,
                                    std::type_identity_t<Parameters>... arguments) {
  using direct_function = Result __attribute__((ms_abi)) (Parameters...);
  if (efi_is_64bit) return reinterpret_cast<direct_function*>(function.address)(arguments...);

  static_assert((efi_mixed_arguments::slots_for<Parameters> + ...) <= efi_mixed_slot_count);
  efi_mixed_arguments slots;
  (slots.add(arguments), ...);
  return slots.call<Result>(function.address);
}

template <typename Table, typename Result, typename First, typename... Rest, typename... Arguments>
[[gnu::always_inline]] inline Result efi_call(Table* table,
                                              efi_function<Result(First, Rest...)> Table::*member,
                                              Arguments... arguments) {
  if constexpr (std::is_same_v<First, Table*>) {
    return efi_invoke(efi_get(table, member), table, arguments...);
  } else {
    return efi_invoke(efi_get(table, member), arguments...);
  }
}

}  // namespace boot
