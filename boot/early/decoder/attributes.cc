// The attribute tables, their indexes and the look-ups.

#include "early/decoder/attributes.h"

#include "early/decoder/encoding.h"
#include "early/decoder/map_escapes.h"
#include "early/decoder/map_groups.h"
#include "early/decoder/map_one_byte.h"
#include "early/decoder/map_vex.h"

namespace boot {
namespace {

using namespace insn_attr;

constexpr size_t map_size = 256;
constexpr size_t group_size = 8;
constexpr unsigned map_count = vex_map_mask + 1;
constexpr unsigned first_xop_map = 8;

// By prefix id. Null where there is no table.
using variants = std::array<const uint32_t*, prefix_id_count>;

variants insn_escape_index[field_of<escape>.value_count()];
variants insn_group_index[field_of<group>.value_count()];
variants insn_vex_index[map_count];
const uint32_t* insn_xop_index[map_count - first_xop_map];

template <const auto& rows, size_t size = map_size, unsigned column = 0>
constexpr std::array<uint32_t, size> table = opcode_maps::expand<size>(rows, column);

// Only the columns that the rows name take room in the image.
template <const auto& rows, size_t size = map_size, unsigned column = 0>
void enter(variants& tables) {
  if constexpr (opcode_maps::has_column(rows, column)) {
    tables[column] = table<rows, size, column>.data();
  }
  if constexpr (column + 1 < prefix_id_count) enter<rows, size, column + 1>(tables);
}

template <const auto& rows>
void enter_escape(escape map) {
  const auto number = static_cast<unsigned>(map);
  enter<rows>(insn_escape_index[number]);
  insn_vex_index[number] = insn_escape_index[number];
}

template <const auto& rows>
void enter_group(group extension) {
  enter<rows, group_size>(insn_group_index[static_cast<unsigned>(extension)]);
}

uint32_t entry_of(const variants& tables, unsigned prefix_id, uint8_t index) {
  return prefix_id < prefix_id_count && tables[prefix_id] ? tables[prefix_id][index] : 0;
}

uint32_t entry_for_prefix(const variants& tables, unsigned prefix_id, uint8_t index) {
  const uint32_t entry = entry_of(tables, 0, index);
  return entry & has_variants ? entry_of(tables, prefix_id, index) : entry;
}

}  // namespace

void insn_tables_init() {
  using namespace opcode_maps;
  enter_escape<map_0f>(escape::map_0f);
  enter_escape<map_0f38>(escape::map_0f38);
  enter_escape<map_0f3a>(escape::map_0f3a);

  enter<map_4>(insn_vex_index[4]);
  enter<map_5>(insn_vex_index[5]);
  enter<map_6>(insn_vex_index[6]);
  enter<map_7>(insn_vex_index[7]);

  insn_xop_index[8 - first_xop_map] = table<map_8>.data();
  insn_xop_index[9 - first_xop_map] = table<map_9>.data();
  insn_xop_index[10 - first_xop_map] = table<map_10>.data();

  enter_group<move_byte_group>(group::move_byte);
  enter_group<move_group>(group::move);
  enter_group<unary_byte_group>(group::unary_byte);
  enter_group<unary_group>(group::unary);
  enter_group<step_byte_group>(group::step_byte);
  enter_group<step_or_branch_group>(group::step_or_branch);
  enter_group<descriptor_group>(group::descriptor);
  enter_group<system_group>(group::system);
  enter_group<prefetch_group>(group::prefetch);
  enter_group<cache_demote_group>(group::cache_demote);
  enter_group<control_flow_group>(group::control_flow);
  enter_group<shift_words_group>(group::shift_words);
  enter_group<shift_dwords_group>(group::shift_dwords);
  enter_group<shift_qwords_group>(group::shift_qwords);
  enter_group<state_or_fence_group>(group::state_or_fence);
  enter_group<exchange_or_random_group>(group::exchange_or_random);
  enter_group<sparse_prefetch_dword_group>(group::sparse_prefetch_dword);
  enter_group<sparse_prefetch_qword_group>(group::sparse_prefetch_qword);
  enter_group<lowest_bit_group>(group::lowest_bit);
  enter_group<history_reset_group>(group::history_reset);
  enter_group<trailing_bits_1_group>(group::trailing_bits_1);
  enter_group<trailing_bits_2_group>(group::trailing_bits_2);
  enter_group<profiling_group>(group::profiling);
}

uint32_t insn_attr_primary(uint8_t byte) { return table<opcode_maps::one_byte>[byte]; }

unsigned insn_attr_prefix_id(uint8_t byte) {
  const auto number = static_cast<unsigned>(get<prefix>(insn_attr_primary(byte)));
  return number < prefix_id_count ? number : 0;
}

uint32_t insn_attr_escape(uint8_t byte, unsigned last_prefix_id, uint32_t escape_attribute) {
  const auto map = static_cast<unsigned>(get<escape>(escape_attribute));
  return entry_for_prefix(insn_escape_index[map], last_prefix_id, byte);
}

uint32_t insn_attr_group(uint8_t modrm, unsigned last_prefix_id, uint32_t group_attribute) {
  const auto number = static_cast<unsigned>(get<group>(group_attribute));
  return (group_attribute & ~field_of<group>.mask()) |
         entry_for_prefix(insn_group_index[number], last_prefix_id, modrm_fields(modrm).reg);
}

uint32_t insn_attr_avx(uint8_t byte, unsigned map, unsigned pp) {
  if (map >= map_count || pp >= prefix_id_count) return 0;
  // A group has its variants in its own tables.
  const uint32_t entry = entry_of(insn_vex_index[map], 0, byte);
  return get<group>(entry) != group::none ? entry : entry_of(insn_vex_index[map], pp, byte);
}

uint32_t insn_attr_xop(uint8_t byte, unsigned map) {
  if (map < first_xop_map || map >= map_count) return 0;
  const uint32_t* entries = insn_xop_index[map - first_xop_map];
  return entries ? entries[byte] : 0;
}

}  // namespace boot
