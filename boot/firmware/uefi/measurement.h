// The two measurement protocols (TCG EFI Protocol; UEFI, chapter 38) and the formats of their event
// logs (TCG PC Client Platform Firmware Profile).
#pragma once

#include "firmware/uefi/types.h"

namespace boot {

enum class tcg_log_format : uint32_t { tcg_1_2 = 1, crypto_agile = 2 };
enum class tcg_event_type : uint32_t { none = 0, no_action = 3, tagged = 6 };

// What the firmware is asked to log. The event's data follows.
struct [[gnu::packed]] tcg_event_request {
  uint32_t size;
  struct [[gnu::packed]] {
    uint32_t size;
    uint16_t version;
    uint32_t register_index;
    tcg_event_type type;
  } header;
};
static_assert(sizeof(tcg_event_request) == 18);

template <typename Protocol>
using tcg_get_event_log = efi_function<efi_status(Protocol*, tcg_log_format, uint64_t* location,
                                                  uint64_t* last_entry, bool* truncated)>;
template <typename Protocol>
using tcg_hash_log_extend_event = efi_function<efi_status(Protocol*, uint64_t flags, uint64_t data,
                                                          uint64_t size, const tcg_event_request*)>;

struct efi_tcg2 {
  static constexpr efi_guid guid = "607f766c-7455-42be-930b-e4d76db2720f"_guid;
  static constexpr efi_guid final_events_guid = "1e2ed096-30e2-4254-bd89-863bbef82325"_guid;

  efi_unused get_capability;
  tcg_get_event_log<efi_tcg2> get_event_log;
  tcg_hash_log_extend_event<efi_tcg2> hash_log_extend_event;
};

struct efi_cc_measurement {
  static constexpr efi_guid guid = "96751a3d-72f4-41a6-a794-ed5d0e67ae6b"_guid;
  static constexpr efi_guid final_events_guid = "dd4a4648-2de7-4665-964d-21d9ef5fb446"_guid;

  efi_unused get_capability;
  tcg_get_event_log<efi_cc_measurement> get_event_log;
  tcg_hash_log_extend_event<efi_cc_measurement> hash_log_extend_event;
  efi_function<efi_status(efi_cc_measurement*, uint32_t pcr, uint32_t* register_index)>
      map_pcr_to_mr_index;
};

// TCG_PCR_EVENT: every entry of a TCG 1.2 log, and the first of a crypto-agile one.
struct [[gnu::packed]] tcg_pcr_event {
  uint32_t pcr_index;
  tcg_event_type type;
  uint8_t digest[20];
  uint32_t event_size;  // Of the data that follows.
};
static_assert(sizeof(tcg_pcr_event) == 32);

// That first entry of a crypto-agile log. Its algorithms follow.
struct [[gnu::packed]] tcg_spec_id_event {
  tcg_pcr_event head;
  char signature[16];
  uint8_t platform_class_and_version[8];
  uint32_t algorithm_count;
};
static_assert(sizeof(tcg_spec_id_event) == 0x3c);

struct [[gnu::packed]] tcg_algorithm {
  uint16_t id;
  uint16_t digest_size;
};

// TCG_PCR_EVENT2. It goes on with {16-bit algorithm, digest} pairs, a 32-bit size and the data.
struct [[gnu::packed]] tcg_pcr_event2 {
  uint32_t pcr_index;
  tcg_event_type type;
  uint32_t digest_count;
};

// Holds the events that were logged after the log was first asked for. They follow.
struct [[gnu::packed]] tcg_final_events_table {
  uint64_t version;
  uint64_t event_count;
};

}  // namespace boot
