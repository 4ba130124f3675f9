#include "core/entropy.h"

#include <algorithm>
#include <bit>

#include "core/cpu.h"
#include "core/cpu_caps.h"
#include "core/port_io.h"
#include "core/record.h"
#include "core/version.h"

namespace boot {
namespace {

#define QUARN_BANNER QUARN_RELEASE " (" QUARN_BUILDER ") (" QUARN_TOOLS ") " QUARN_BUILD_STAMP

// A banner shorter than the hashed size is padded with zeros.
constexpr size_t hashed_banner_size = 192;
constexpr char build_banner[std::max(sizeof(QUARN_BANNER), hashed_banner_size)] = QUARN_BANNER;

uint64_t hash_words(uint64_t hash, const void* data, size_t size) {
  for (size_t offset = 0; offset < size; offset += sizeof(uint64_t)) {
    hash = std::rotr(hash, 7) ^ load<uint64_t>(address_of(data) + offset);
  }
  return hash;
}

bool read_rdrand(uint64_t& value) {
  constexpr int tries = 10;
  if (!cpu_has_cap(cpu_cap::rdrand)) return false;
  for (int i = 0; i < tries; ++i) {
    if (cpu::rdrand(value)) return true;
  }
  return false;
}

uint16_t read_i8254_count() {
  constexpr uint16_t counter0_port = 0x40;
  constexpr uint16_t command_port = 0x43;
  constexpr uint8_t latch_counter0 = 0xc2;  // Read-back of both status and count.
  constexpr uint8_t status_null_count = bit(6);

  for (;;) {
    port_io().write_u8(latch_counter0, command_port);
    const uint8_t status = port_io().read_u8(counter0_port);
    const uint8_t low = port_io().read_u8(counter0_port);
    const uint8_t high = port_io().read_u8(counter0_port);
    if (!(status & status_null_count)) return high << 8 | low;
  }
}

uint64_t hardware_entropy() {
  uint64_t random = 0;
  const bool has_random = read_rdrand(random);
  if (cpu_has_cap(cpu_cap::time_stamp_counter)) return (has_random ? random : 0) ^ cpu::read_tsc();
  return has_random ? random : read_i8254_count();
}

}  // namespace

uint64_t entropy_diffuse(uint64_t value) {
  constexpr unsigned __int128 multiplier = 0x5d6008cbf3848dd3;
  const unsigned __int128 product = value * multiplier;
  return static_cast<uint64_t>(product) + static_cast<uint64_t>(product >> 64);
}

uint64_t kaslr_random_u64([[maybe_unused]] const char* purpose) {
  uint64_t hash = hash_words(0, build_banner, hashed_banner_size);
  hash = hash_words(hash, boot_record_ptr, sizeof(boot_record));
  return entropy_diffuse(hash ^ hardware_entropy());
}

}  // namespace boot
