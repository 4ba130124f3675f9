// ACPI tables in the simulated machine's memory, written by the standard's offsets.
#pragma once

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "sim/machine.h"

namespace boot::sim::acpi {

using structure = std::vector<uint8_t>;

// Bit 1 of the flags. Bit 0, which marks the structure as enabled, has to be added by the caller.
inline constexpr uint32_t hot_pluggable = 2;

// The region is stored as it lies in memory, so its layout must match the base and length that
// ACPI puts at offset 8.
inline structure memory_affinity(memory_region memory, uint32_t flags = 0) {
  structure bytes(40);
  bytes[0] = 1;
  bytes[1] = bytes.size();
  store(address_of(&bytes[8]), memory);
  store(address_of(&bytes[28]), flags);
  return bytes;
}

// These return the table's address.
inline uint64_t table(const char* signature, uint32_t length) {
  // Fills in the signature and the length and leaves the other header fields as allocate returned
  // them.
  const uint64_t address = machine::current().allocate(length);
  std::memcpy(at(address), signature, 4);
  store(address + 4, length);
  return address;
}

// The structures follow 36 bytes of common header and 12 reserved ones, so one memory structure
// gives a length of 88.
inline uint64_t srat(const std::vector<structure>& structures) {
  structure body;
  for (const structure& next : structures) body.insert(body.end(), next.begin(), next.end());
  const uint64_t address = table("SRAT", 48 + body.size());
  std::ranges::copy(body, at<uint8_t>(address + 48));
  return address;
}

// Lists an empty slot and another table before the given one.
template <typename Entry>
uint64_t root(Entry last_table) {
  const Entry entries[] = {0, static_cast<Entry>(table("APIC", 36)), last_table};
  const uint64_t address = table(sizeof(Entry) == 8 ? "XSDT" : "RSDT", 36 + sizeof(entries));
  // Copied bytewise, because 64-bit entries at offset 36 are not aligned.
  std::memcpy(at(address + 36), entries, sizeof(entries));
  return address;
}

// Both checksum bytes must be zero beforehand, as the sums include them. The short checksum comes
// first because the long one covers it too.
inline uint64_t put_rsdp(uint64_t address, uint8_t revision, uint32_t rsdt, uint64_t xsdt) {
  std::memcpy(at(address), "RSD PTR ", 8);
  store(address + 15, revision);
  store(address + 16, rsdt);
  store(address + 24, xsdt);
  store<uint8_t>(address + 8, -byte_sum(at(address), 20));
  store<uint8_t>(address + 32, -byte_sum(at(address), 36));
  return address;
}

// The RSDT address is 0, so the SRAT can be found through the XSDT alone.
inline void install_srat(const std::vector<structure>& structures) {
  machine& pc = machine::current();
  pc.record().rsdp_address = put_rsdp(pc.allocate(36), 2, 0, root<uint64_t>(srat(structures)));
}

}  // namespace boot::sim::acpi
