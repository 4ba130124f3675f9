// The decoder's stages. Every byte is read through `take` or after a look at `remaining`.

#include "early/decoder/insn.h"

#include <algorithm>

#include "core/error.h"
#include "core/memory.h"
#include "early/decoder/encoding.h"

namespace boot {
namespace {

using insn_attr::prefix;
using enum modrm_fields::mode;

constexpr unsigned prefix_slots = 4;
constexpr unsigned last_prefix_slot = 3;

// UD2 and a signature, with which a guest asks its hypervisor to emulate the next instruction.
constexpr int emulation_prefix_size = 5;
constexpr uint8_t emulation_prefixes[][emulation_prefix_size] = {
    {0x0f, 0x0b, 'x', 'e', 'n'},
    {0x0f, 0x0b, 'k', 'v', 'm'},
};

ptrdiff_t remaining(const insn_record& insn) { return insn.buffer_end - insn.cursor; }

prefix prefix_class(uint8_t byte) { return insn_attr::get<prefix>(insn_attr_primary(byte)); }

bool is_legacy_prefix(uint8_t byte) {
  const prefix kind = prefix_class(byte);
  return kind != prefix::none && kind <= prefix::address_size;
}

// Moves bytes from the window to the end of a part.
int take(insn_record& insn, insn_part& part, int count) {
  if (remaining(insn) < count) return error::no_data;
  for (int i = 0; i < count; ++i) part.set_byte(part.byte_count++, *insn.cursor++);
  return 0;
}

int take_signed(insn_record& insn, insn_part& part, int count) {
  if (const int result = take(insn, part, count)) return result;
  const uint32_t sign = uint32_t{1} << (8 * count - 1);
  part.value = (part.value ^ sign) - sign;
  return 0;
}

int refuse(insn_record& insn) {
  insn.attributes = 0;
  return error::invalid_argument;
}

bool has_vex(const insn_record& insn) { return insn.vex.value != 0; }

unsigned last_prefix_id(const insn_record& insn) {
  if (has_vex(insn)) return insn.vex.byte(2) & vex_pp_mask;
  return insn_attr_prefix_id(insn.legacy_prefixes.byte(last_prefix_slot));
}

void skip_emulation_prefix(insn_record& insn) {
  if (remaining(insn) < emulation_prefix_size) return;
  for (const auto& form : emulation_prefixes) {
    if (mem_differs(insn.cursor, form, sizeof(form))) continue;
    insn.cursor += emulation_prefix_size;
    insn.emulation_prefix_len = emulation_prefix_size;
    return;
  }
}

// The slot that holds the byte or else the first empty one, and prefix_slots when there is neither.
unsigned slot_for(const insn_part& prefixes, uint8_t byte) {
  unsigned slot = 0;
  while (slot < prefix_slots && prefixes.byte(slot) != 0 && prefixes.byte(slot) != byte) ++slot;
  return slot;
}

// On success at least one byte remains.
int take_legacy_prefixes(insn_record& insn) {
  insn_part& prefixes = insn.legacy_prefixes;
  uint8_t last = 0;
  for (;; ++insn.cursor, ++prefixes.byte_count) {
    if (remaining(insn) < 1) return error::no_data;
    const uint8_t byte = *insn.cursor;
    const unsigned slot = slot_for(prefixes, byte);
    if (!is_legacy_prefix(byte) || slot == prefix_slots) break;

    prefixes.set_byte(slot, byte);
    if (prefix_class(byte) == prefix::operand_size) insn.operand_size = 2;
    if (prefix_class(byte) == prefix::address_size) insn.address_size = insn.is_64bit ? 4 : 2;
    last = byte;
  }

  // When all slots are in use the last prefix changes places, so that no prefix is lost.
  if (const uint8_t displaced = prefixes.byte(last_prefix_slot)) {
    prefixes.set_byte(slot_for(prefixes, last), displaced);
  }
  prefixes.set_byte(last_prefix_slot, last);
  return 0;
}

int take_rex(insn_record& insn, prefix kind) {
  const int size = kind == prefix::rex2 ? 2 : 1;
  if (const int result = take(insn, insn.rex, size)) return result;
  if (insn.rex.byte(size - 1) & rex_w) insn.operand_size = 8;
  return kind == prefix::rex && remaining(insn) < 1 ? error::no_data : 0;
}

// These prefixes reuse the opcodes of LES, LDS, BOUND and POP, with a second byte that would be no
// valid ModRM byte for those. The first three do not exist in 64-bit mode.
int take_vex(insn_record& insn, prefix kind) {
  if (remaining(insn) < 2) return error::no_data;
  const modrm_fields second(insn.cursor[1]);
  if (kind == prefix::xop && second.reg == 0) return 0;
  if (!insn.is_64bit && second.mod != direct) return 0;

  const int size = kind == prefix::vex2 ? 2 : kind == prefix::evex ? 4 : 3;
  if (const int result = take(insn, insn.vex, size)) return result;
  if (kind == prefix::vex2) insn.vex.set_byte(2, insn.vex.byte(1) & ~vex_w);
  if (insn.is_64bit && (insn.vex.byte(2) & vex_w)) insn.operand_size = 8;
  return 0;
}

int insn_prefixes_once(insn_record& insn) {
  skip_emulation_prefix(insn);
  int result = take_legacy_prefixes(insn);
  if (result != 0) return result;

  switch (const prefix kind = prefix_class(*insn.cursor)) {
    case prefix::rex:
    case prefix::rex2: result = insn.is_64bit ? take_rex(insn, kind) : 0; break;
    case prefix::vex2:
    case prefix::vex3:
    case prefix::evex:
    case prefix::xop: result = take_vex(insn, kind); break;
    default: break;
  }
  insn.rex.decoded = insn.vex.decoded = result == 0;
  return result;
}

int classify_vex_opcode(insn_record& insn, uint8_t opcode) {
  using namespace insn_attr;
  const prefix kind = prefix_class(insn.vex.byte(0));
  const unsigned map =
      kind == prefix::vex2
          ? static_cast<unsigned>(escape::map_0f)
          : insn.vex.byte(1) & (kind == prefix::evex ? evex_map_mask : vex_map_mask);
  if (kind == prefix::xop) {
    insn.attributes = insn_attr_xop(opcode, map);
    return insn.attributes & allows_vex ? 0 : refuse(insn);
  }

  const unsigned pp = last_prefix_id(insn);
  const uint32_t attributes = insn.attributes = insn_attr_avx(opcode, map, pp);
  if ((attributes & sized_by_pp) && prefix{pp} == prefix::operand_size &&
      !(insn.vex.byte(2) & vex_w)) {
    insn.operand_size = 2;
  }
  if ((attributes & needs_evex) && kind != prefix::evex) return refuse(insn);
  // A group's entry may still allow the prefix.
  return (attributes & allows_vex) || get<group>(attributes) != group::none ? 0 : refuse(insn);
}

int insn_opcode_once(insn_record& insn) {
  using namespace insn_attr;
  if (const int result = insn_prefixes_decode(insn)) return result;
  if (const int result = take(insn, insn.opcode, 1)) return result;
  const uint8_t first = insn.opcode.byte(0);
  if (has_vex(insn)) return classify_vex_opcode(insn, first);

  const unsigned prefix_id = last_prefix_id(insn);
  insn.attributes = insn_attr_primary(first);
  if (prefix_class(insn.rex.byte(0)) == prefix::rex2) {
    if (insn.rex.byte(1) & rex2_map_0f) {
      insn.attributes = insn_attr_escape(first, prefix_id, encode(escape::map_0f));
    }
    return 0;
  }

  if (insn.is_64bit && (insn.attributes & invalid_64)) insn.attributes = invalid_64;
  while (get<escape>(insn.attributes) != escape::none) {
    if (const int result = take(insn, insn.opcode, 1)) return result;
    const uint8_t next = insn.opcode.byte(insn.opcode.byte_count - 1);
    insn.attributes = insn_attr_escape(next, prefix_id, insn.attributes);
  }
  return insn.attributes & (needs_vex | needs_evex) ? refuse(insn) : 0;
}

int insn_modrm_once(insn_record& insn) {
  using namespace insn_attr;
  if (const int result = insn_opcode_decode(insn)) return result;
  if (insn.attributes & modrm) {
    if (const int result = take(insn, insn.modrm, 1)) return result;
    if (get<group>(insn.attributes) != group::none) {
      insn.attributes = insn_attr_group(insn.modrm.byte(0), last_prefix_id(insn), insn.attributes);
      if (has_vex(insn) && !(insn.attributes & allows_vex)) return refuse(insn);
    }
  }
  if (insn.is_64bit && (insn.attributes & operand_64)) insn.operand_size = 8;
  return 0;
}

int insn_sib_once(insn_record& insn) {
  if (const int result = insn_modrm_decode(insn)) return result;
  const modrm_fields modrm(insn.modrm.byte(0));
  const bool present = insn.modrm.byte_count != 0 && insn.address_size != 2 &&
                       modrm.mod != direct && modrm.rm == modrm_fields::rm_sib;
  return present ? take(insn, insn.sib, 1) : 0;
}

int displacement_size(const insn_record& insn) {
  const modrm_fields modrm(insn.modrm.byte(0));
  if (insn.modrm.byte_count == 0 || modrm.mod == direct) return 0;
  if (modrm.mod == memory_disp8) return 1;

  const bool full = modrm.mod == memory_disp_full;
  if (insn.address_size == 2) return full || modrm.rm == modrm_fields::rm_no_base_16 ? 2 : 0;
  const unsigned base = insn.sib.byte_count ? insn.sib.byte(0) & sib_base_mask : modrm.rm;
  return full || base == modrm_fields::rm_no_base ? 4 : 0;
}

int insn_displacement_once(insn_record& insn) {
  if (const int result = insn_sib_decode(insn)) return result;
  const int size = displacement_size(insn);
  return size ? take_signed(insn, insn.displacement, size) : 0;
}

int take_immediate(insn_record& insn, int size) {
  if (const int result = take_signed(insn, insn.immediate, std::min(size, 4))) return result;
  return size == 8 ? take(insn, insn.immediate_2, 4) : 0;
}

int take_immediates(insn_record& insn) {
  using enum insn_attr::immediate;
  if (insn.attributes & insn_attr::memory_offset) return take_immediate(insn, insn.address_size);

  int size = insn.operand_size;
  switch (insn_attr::get<insn_attr::immediate>(insn.attributes)) {
    case none: return 0;
    case byte: size = 1; break;
    case word: size = 2; break;
    case dword: size = 4; break;
    case qword: size = 8; break;
    case up_to_dword: size = std::min(size, 4); break;
    case up_to_qword: break;
    case far_pointer:
      if (size == 8 || take_immediate(insn, size) != 0) return error::no_data;
      return take(insn, insn.immediate_2, 2);
  }
  if (const int result = take_immediate(insn, size)) return result;
  return insn.attributes & insn_attr::second_immediate ? take_signed(insn, insn.immediate_2, 1) : 0;
}

int insn_immediate_once(insn_record& insn) {
  if (const int result = insn_displacement_decode(insn)) return result;
  if (const int result = take_immediates(insn)) return result;
  insn.immediate_2.decoded = true;
  return 0;
}

int run_stage(insn_record& insn, insn_part& part, int (*stage)(insn_record&)) {
  if (part.decoded) return 0;
  if (insn.failure == 0) insn.failure = stage(insn);
  part.decoded = insn.failure == 0;
  return insn.failure;
}

}  // namespace

void insn_record_init(insn_record& insn, const void* buffer, int length, bool is_64bit) {
  insn = {};
  insn.buffer_start = insn.cursor = static_cast<const uint8_t*>(buffer);
  insn.buffer_end = insn.buffer_start + std::clamp(length, 0, insn_max_length);
  insn.is_64bit = is_64bit;
  insn.operand_size = 4;
  insn.address_size = is_64bit ? 8 : 4;
}

int insn_prefixes_decode(insn_record& insn) {
  return run_stage(insn, insn.legacy_prefixes, insn_prefixes_once);
}

int insn_opcode_decode(insn_record& insn) { return run_stage(insn, insn.opcode, insn_opcode_once); }

int insn_modrm_decode(insn_record& insn) { return run_stage(insn, insn.modrm, insn_modrm_once); }

int insn_sib_decode(insn_record& insn) { return run_stage(insn, insn.sib, insn_sib_once); }

int insn_displacement_decode(insn_record& insn) {
  return run_stage(insn, insn.displacement, insn_displacement_once);
}

int insn_imm_decode(insn_record& insn) {
  return run_stage(insn, insn.immediate, insn_immediate_once);
}

int insn_length(insn_record& insn) {
  if (const int result = insn_imm_decode(insn)) return result;
  insn.length = static_cast<uint8_t>(insn.cursor - insn.buffer_start);
  return 0;
}

int insn_decode_buffer(insn_record& insn, const void* buffer, int length, insn_mode mode) {
  insn_record_init(insn, buffer, length, mode == insn_mode::bits64 || mode == insn_mode::stub);
  return insn_length(insn);
}

bool insn_is_rep_prefixed(insn_record& insn) {
  insn_prefixes_decode(insn);  // If it fails, the prefixes that it saw still count.
  for (unsigned slot = 0; slot < prefix_slots && insn.legacy_prefixes.byte(slot) != 0; ++slot) {
    const prefix kind = prefix_class(insn.legacy_prefixes.byte(slot));
    if (kind == prefix::rep || kind == prefix::repne) return true;
  }
  return false;
}

bool insn_is_rip_relative(insn_record& insn) {
  if (!insn.is_64bit || insn_modrm_decode(insn) != 0 || insn.modrm.byte_count == 0) return false;
  const modrm_fields modrm(insn.modrm.byte(0));
  return modrm.mod == memory && modrm.rm == modrm_fields::rm_no_base;
}

}  // namespace boot
