#include "firmware/event_log.h"

#include <algorithm>
#include <span>

#include "core/memory.h"
#include "firmware/allocation.h"
#include "firmware/console.h"
#include "firmware/handed_to_kernel.h"
#include "firmware/uefi/measurement.h"

namespace boot {
namespace {

// The log begins right behind log_version, and as many zeros as the padding has follow it.
struct tpm_log_table {
  static constexpr efi_guid guid = "b7799cb0-eca2-4943-9667-1fae07b747fa"_guid;

  uint32_t log_size;
  uint32_t final_events_size;  // Of the final events that the log holds too.
  uint8_t log_version;

  void* log() { return at(address_of(&log_version) + sizeof(log_version)); }
};
static_assert(sizeof(tpm_log_table) == 12);

struct firmware_log {
  tcg_log_format format{};
  uint64_t location = 0;  // 0: there is no log.
  uint64_t last_entry = 0;
  const tcg_final_events_table* final_events = nullptr;
};

template <typename Protocol>
firmware_log ask_for_log(Protocol* protocol, tcg_log_format format) {
  firmware_log log{.format = format};
  bool truncated = false;
  const efi_status status = efi_call(protocol, &Protocol::get_event_log, format, &log.location,
                                     &log.last_entry, &truncated);
  if (status.failed()) return {};
  if (format == tcg_log_format::crypto_agile) {
    log.final_events =
        static_cast<tcg_final_events_table*>(efi_find_config_table(Protocol::final_events_guid));
  }
  return log;
}

firmware_log find_log() {
  if (efi_tcg2 * tpm; !efi_locate_protocol(tpm).failed()) {
    const firmware_log log = ask_for_log(tpm, tcg_log_format::crypto_agile);
    return log.location ? log : ask_for_log(tpm, tcg_log_format::tcg_1_2);
  }
  if (efi_cc_measurement * guest; !efi_locate_protocol(guest).failed()) {
    return ask_for_log(guest, tcg_log_format::crypto_agile);
  }
  return {};
}

// The digests that each event of a crypto-agile log has. Empty when its first entry is broken.
std::span<const tcg_algorithm> algorithms_of(const firmware_log& log) {
  const auto* first = at<const tcg_spec_id_event>(log.location);
  const bool valid = first->head.pcr_index == 0 && first->head.type == tcg_event_type::no_action &&
                     std::ranges::all_of(first->head.digest, [](uint8_t byte) { return !byte; }) &&
                     !mem_differs(first->signature, "Spec ID Event03", sizeof(first->signature));
  if (!valid) return {};
  return {reinterpret_cast<const tcg_algorithm*>(first + 1), first->algorithm_count};
}

// Returns 0 for an event that cannot be sized.
uint32_t crypto_agile_event_size(const firmware_log& log, uint64_t address) {
  const auto algorithms = algorithms_of(log);
  const auto* event = at<const tcg_pcr_event2>(address);
  if (algorithms.empty() || event->digest_count != algorithms.size()) return 0;

  uint64_t position = address + sizeof(*event);
  for (size_t i = 0; i < algorithms.size(); ++i) {
    const auto id = load<uint16_t>(position);
    const auto algorithm = std::ranges::find_if(algorithms, [id](auto& a) { return a.id == id; });
    if (algorithm == algorithms.end()) return 0;
    position += sizeof(id) + algorithm->digest_size;
  }

  const auto data_size = load<uint32_t>(position);
  if (event->type == tcg_event_type::none && data_size == 0) return 0;
  return position + sizeof(data_size) + data_size - address;
}

uint32_t size_of_log(const firmware_log& log) {
  if (!log.last_entry) return 0;
  const uint32_t last_size =
      log.format == tcg_log_format::crypto_agile
          ? crypto_agile_event_size(log, log.last_entry)
          : sizeof(tcg_pcr_event) + at<const tcg_pcr_event>(log.last_entry)->event_size;
  return log.last_entry - log.location + last_size;
}

uint32_t size_of_final_events(const firmware_log& log) {
  if (!log.final_events) return 0;
  uint32_t total = 0;
  for (uint64_t i = 0; i < log.final_events->event_count; ++i) {
    const uint32_t size = crypto_agile_event_size(log, address_of(log.final_events + 1) + total);
    if (size == 0) break;
    total += size;
  }
  return total;
}

}  // namespace

void efi_tpm_log_publish() {
  const firmware_log log = find_log();
  if (!log.location) return;

  const uint32_t log_size = size_of_log(log);
  const uint64_t table_size = sizeof(tpm_log_table) + log_size;
  efi_pool<tpm_log_table> table;
  if (table.allocate(efi_memory_type::acpi_reclaim, table_size).failed()) {
    efi_con_printf(LEVEL_ERROR "ERROR: Unable to allocate memory for event log\n");
    return;
  }
  memset(table.get(), 0, table_size);
  table->log_size = log_size;
  table->final_events_size = size_of_final_events(log);
  table->log_version = static_cast<uint8_t>(log.format);
  memcpy(table->log(), at(log.location), log_size);

  efi_hand_to_kernel(handed_table::event_log, tpm_log_table::guid, table);
}

}  // namespace boot
