#include "firmware/key_wait.h"

#include "firmware/system.h"

namespace boot {
namespace {

class timer {
 public:
  timer() = default;
  timer(const timer&) = delete;
  ~timer() {
    if (event_) efi_call(boot_services(), &efi_boot_services::close_event, event_);
  }

  efi_status start(uint64_t microseconds) {
    constexpr uint64_t ticks_per_microsecond = 10;
    efi_event created = nullptr;
    const efi_status status = efi_call(boot_services(), &efi_boot_services::create_event,
                                       efi_event_type::timer, 0, nullptr, nullptr, &created);
    if (status.failed()) return status;
    event_ = created;
    return efi_call(boot_services(), &efi_boot_services::set_timer, event_,
                    efi_timer_delay::relative, microseconds * ticks_per_microsecond);
  }

  efi_event event() const { return event_; }

 private:
  efi_event event_ = nullptr;
};

}  // namespace

efi_status efi_wait_key_timeout(uint64_t microseconds, efi_input_key& key) {
  efi_text_input* input = efi_get(efi_system_table, &efi_system::con_in);
  if (!input) return efi_status::unsupported;

  timer deadline;
  if (auto status = deadline.start(microseconds); status.failed()) return status;

  const std::array events{efi_get(input, &efi_text_input::wait_for_key), deadline.event()};
  const efi_event_array firmware_events(events);
  efi_uintn index;
  const efi_status status = efi_call(boot_services(), &efi_boot_services::wait_for_event,
                                     events.size(), &firmware_events, &index);
  if (status.failed()) return status;
  return index == 0 ? efi_call(input, &efi_text_input::read_key_stroke, &key) : efi_status::timeout;
}

}  // namespace boot
