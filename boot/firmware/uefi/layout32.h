// Derives where a table's members lie on 32-bit firmware from its one, 64-bit declaration.
//
// C++ cannot list a struct's members, but it can initialise them: the struct is built at compile
// time from probes, and each probe learns the type of the member that it is converted to.
#pragma once

#include <array>
#include <bit>

#include "firmware/uefi/types.h"

namespace boot {

template <typename Table>
class efi_layout32 {
 public:
  consteval efi_layout32() { visit_members(); }

  constexpr size_t offset_of(size_t offset64) const { return offsets_[offset64 / granule]; }

 private:
  static constexpr size_t granule = 4;  // No member is smaller.

  struct probe {
    efi_layout32* layout;

    template <typename Member>
    constexpr operator Member() const {
      layout->template place<Member>();
      return {};
    }
  };

  // Adds probes for as long as the table takes one more.
  template <typename... Probes>
  constexpr void visit_members(Probes... probes) {
    if constexpr (requires { Table{probes..., probe{}}; }) {
      visit_members(probes..., probe{this});
    } else {
      static_cast<void>(Table{probes...});
    }
  }

  // UEFI aligns every type naturally on both widths, 64-bit integers included.
  template <typename Member>
  constexpr void place() {
    using member64 = std::conditional_t<is_efi_word<Member>, uint64_t, Member>;
    using member32 = std::conditional_t<is_efi_word<Member>, uint32_t, Member>;
    static_assert(sizeof(member32) >= granule);
    end64_ = align_up(end64_, alignof(member64));
    end32_ = align_up(end32_, alignof(member32));
    offsets_[end64_ / granule] = end32_;
    end64_ += sizeof(member64);
    end32_ += sizeof(member32);
  }

  std::array<uint16_t, sizeof(Table) / granule> offsets_{};
  size_t end64_ = 0, end32_ = 0;
};

template <typename Table>
inline constexpr efi_layout32<Table> efi_layout32_of;

// In the compiler's ABI a pointer to a data member is that member's offset.
template <typename Table, typename Member>
size_t efi_offset64(Member Table::*member) {
  return std::bit_cast<size_t>(member);
}

template <typename Table, typename Member>
size_t efi_offset32(Member Table::*member) {
  return efi_layout32_of<Table>.offset_of(efi_offset64(member));
}

}  // namespace boot
