#include "firmware/seed.h"

#include <algorithm>

#include "core/memory.h"
#include "firmware/allocation.h"
#include "firmware/console.h"
#include "firmware/uefi/rng.h"

namespace boot {
namespace {

struct seed_table {
  static constexpr efi_guid guid = "1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b"_guid;

  uint32_t size;  // Of the bytes that follow.

  uint8_t* seed_bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  uint8_t* end() { return seed_bytes() + size; }
};

constexpr char16_t seed_variable[] = u"RandomSeed";  // Its vendor is the table's GUID.
constexpr uint32_t rng_seed_size = 32;
constexpr uint32_t largest_previous_seed = 512;

uint64_t saturating_add(uint64_t first, uint64_t second) {
  return first > UINT64_MAX - second ? UINT64_MAX : first + second;
}

void append_from_rng(seed_table& table, efi_rng* rng) {
  const auto generate = [&](const efi_guid* algorithm) {
    return efi_call(rng, &efi_rng::get_rng, algorithm, rng_seed_size, table.end());
  };
  efi_status status = generate(&efi_rng::raw_algorithm);
  if (status == efi_status::unsupported) status = generate(efi_rng::default_algorithm);
  if (!status.failed()) table.size += rng_seed_size;
}

efi_status delete_seed_variable() {
  return efi_call(runtime_services(), &efi_runtime_services::set_variable, seed_variable,
                  &seed_table::guid, 0, 0, nullptr);
}

// A seed that cannot be deleted would be the same at the next boot, and so is not used. Nor is
// one that the firmware says is larger than the room it was read into.
void append_from_variable(seed_table& table, uint64_t room) {
  efi_size size = room;
  if (efi_variable_read(seed_variable, seed_table::guid, nullptr, size, table.end()).failed() ||
      size > room || delete_seed_variable().failed()) {
    memset(table.end(), 0, room);
  } else {
    table.size += size;
  }
}

bool complete_and_install(seed_table& table, seed_table* merged) {
  if (table.size == 0) return false;
  if (merged) {
    memcpy(table.end(), merged->seed_bytes(), merged->size);
    table.size += merged->size;
  }
  return !efi_install_config_table(seed_table::guid, &table).failed();
}

void warn(const char* message, const seed_table* previous) {
  efi_con_printf(message);
  if (previous) efi_con_printf(LEVEL_WARNING "WARNING: Retaining bootloader-supplied seed only");
}

}  // namespace

efi_status efi_rng_bytes(size_t size, void* buffer) {
  efi_rng* rng;
  if (auto status = efi_locate_protocol(rng); status.failed()) return status;
  return efi_call(rng, &efi_rng::get_rng, efi_rng::default_algorithm, size, buffer);
}

void efi_seed_table_update() {
  efi_rng* rng;
  efi_locate_protocol(rng);
  efi_size variable_size = 0;
  efi_variable_read(seed_variable, seed_table::guid, nullptr, variable_size, nullptr);
  if (!rng && variable_size == 0) return;

  auto* const previous = static_cast<seed_table*>(efi_find_config_table(seed_table::guid));
  seed_table* const merged =
      previous && previous->size <= largest_previous_seed ? previous : nullptr;
  // The variable's size is the firmware's to report, and no pool can be larger than its word.
  const uint64_t fixed_size =
      sizeof(seed_table) + (rng ? rng_seed_size : 0) + (merged ? merged->size : 0);
  const uint64_t table_size = std::min(saturating_add(variable_size, fixed_size), efi_uintn_max());

  efi_pool<seed_table> table;
  if (table.allocate(efi_memory_type::acpi_reclaim, table_size).failed()) {
    return warn(LEVEL_WARNING "WARNING: Failed to allocate memory for RNG seed.\n", previous);
  }
  table->size = 0;
  if (rng) append_from_rng(*table, rng);
  if (variable_size) {
    append_from_variable(*table, std::min<uint64_t>(variable_size, table_size - fixed_size));
  }

  // Seed bytes are wiped before their memory goes back to the firmware.
  if (!complete_and_install(*table, merged)) {
    memset(table.get(), 0, table_size);
    table.reset();
    return warn(LEVEL_WARNING
                "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable\n",
                previous);
  }
  // The table stays even when the boot fails. Its bytes can seed whatever starts next, and the
  // variable and the table that gave some of them are gone.
  table.release();
  if (merged) {
    memset(merged->seed_bytes(), 0, merged->size);
    efi_pool_free(merged);
  }
}

}  // namespace boot
