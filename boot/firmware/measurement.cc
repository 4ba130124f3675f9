#include "firmware/measurement.h"

#include "core/memory.h"
#include "firmware/allocation.h"
#include "firmware/console.h"
#include "firmware/uefi/measurement.h"

namespace boot {
namespace {

struct event_description {
  uint32_t pcr;
  uint32_t id;
  uint32_t text_size;  // The terminator is logged too.
  char text[52];
};

template <size_t size>
consteval event_description in_pcr_9(uint32_t id, const char (&text)[size]) {
  event_description description{.pcr = 9, .id = id, .text_size = size, .text = {}};
  for (size_t i = 0; i < size; ++i) description.text[i] = text[i];
  return description;
}

// In the order of measured_event.
constexpr event_description measure_event_table[] = {
    in_pcr_9(0x8f3b22ec, "Quarn initrd"),
    in_pcr_9(0x8f3b22ed, "LOADED_IMAGE::LoadOptions"),
};

// The text follows.
struct [[gnu::packed]] tagged_event {
  tcg_event_request request;
  uint32_t id;
  uint32_t text_size;
};
static_assert(sizeof(tagged_event) == 26);

template <typename Protocol>
efi_status extend(Protocol* protocol, uint32_t register_index, memory_region data,
                  const event_description& description) {
  const uint32_t size = sizeof(tagged_event) + description.text_size;
  efi_pool<tagged_event> event;
  if (auto status = event.allocate(efi_memory_type::loader_data, size); status.failed()) {
    return status;
  }
  *event = {.request = {.size = size,
                        .header = {.size = sizeof(tcg_event_request::header),
                                   .version = 1,
                                   .register_index = register_index,
                                   .type = tcg_event_type::tagged}},
            .id = description.id,
            .text_size = description.text_size};
  memcpy(event.get() + 1, description.text, description.text_size);

  constexpr uint64_t no_flags = 0;
  return efi_call(protocol, &Protocol::hash_log_extend_event, no_flags, data.start, data.size,
                  &event->request);
}

efi_status extend_mapped_register(efi_cc_measurement* protocol, memory_region data,
                                  const event_description& description) {
  uint32_t register_index = 0;
  const efi_status status = efi_call(protocol, &efi_cc_measurement::map_pcr_to_mr_index,
                                     description.pcr, &register_index);
  return status.failed() ? status : extend(protocol, register_index, data, description);
}

}  // namespace

efi_status efi_tpm_measure_data(memory_region data, measured_event event) {
  const int index = static_cast<int>(event);
  const event_description& description = measure_event_table[index];

  efi_status status;
  if (efi_tcg2 * tpm; !efi_locate_protocol(tpm).failed()) {
    status = extend(tpm, description.pcr, data, description);
  } else if (efi_cc_measurement * guest; !efi_locate_protocol(guest).failed()) {
    status = extend_mapped_register(guest, data, description);
  } else {
    return efi_status::unsupported;
  }

  if (status.failed()) {
    efi_con_printf(LEVEL_WARNING "WARNING: Failed to measure data for event %d: 0x%lx\n", index,
                   status.code());
  }
  return status;
}

}  // namespace boot
