// The kernel's report on the firmware's remains and the tables that the boot image added to them.

#include <algorithm>

#include "kernel/checksum.h"
#include "kernel/report.h"

namespace quarn {
namespace {

// Four characters read as a little-endian word, so the first is the lowest byte: 0x45, 0x4c, 0x36,
// 0x34 spell EL64.
constexpr uint32_t signature_el64 = 0x34364c45, signature_el32 = 0x32334c45;

// Reads one value after the other.
struct cursor {
  uint64_t address;

  template <typename T>
  T next() {
    return read_physical<T>(skip(sizeof(T)));
  }
  std::span<const uint8_t> next_bytes(uint64_t size) {
    return physical_array<uint8_t>(skip(size), size);
  }
  // Returns where the skipped bytes began, so next and next_bytes read at the old address while
  // the cursor already stands behind the value.
  uint64_t skip(uint64_t size) {
    address += size;
    return address - size;
  }
};

void report_initrd(cursor table) {
  // Read in a statement of its own, because C++ leaves open the order in which a call's arguments
  // are evaluated: two reads in one call could swap address and size.
  const auto address = table.next<uint64_t>();
  report("initrd table", "address ", hex{address}, " size ", table.next<uint64_t>());
}

// The seed itself is a secret.
void report_seed(cursor table) { report("seed table", "size ", table.next<uint32_t>()); }

void report_memory_map(cursor table) {
  const auto size = table.next<uint64_t>();
  report("memory map table", "size ", size, " descriptor ", table.next<uint64_t>());
}

void report_unaccepted(cursor table) {
  const auto version = table.next<uint32_t>();
  const auto unit = table.next<uint32_t>();
  const auto base = table.next<uint64_t>();
  // The inner read takes the bitmap's length and is done before next_bytes is entered, so the
  // bitmap starts right after it.
  report("unaccepted table", "version ", version, " unit ", hex{unit}, " base ", hex{base},
         " bitmap ", hex_bytes{table.next_bytes(table.next<uint64_t>())});
}

// The formats are those of the TCG PC Client Platform Firmware Profile.
struct [[gnu::packed]] digest_algorithm {
  uint16_t id, size;
};

// Takes the log by reference, so that the caller's cursor ends up at the next event. That is why
// an event for another register is also read to its end before it is dropped.
void report_event(cursor& log, std::span<const digest_algorithm> algorithms) {
  constexpr uint32_t kernel_pcr = 9;
  constexpr uint16_t sha256 = 0x0b;

  const auto pcr = log.next<uint32_t>();
  const auto type = log.next<uint32_t>();
  std::span<const uint8_t> shown;
  for (auto digests = log.next<uint32_t>(); digests; --digests) {
    const auto id = log.next<uint16_t>();
    // A digest comes without its length, so that is looked up by id in the list from the log's
    // first event.
    const auto digest = log.next_bytes(
        std::ranges::find_if(algorithms, [id](auto& known) { return known.id == id; })->size);
    if (id == sha256) shown = digest;
  }
  const auto data = log.next_bytes(log.next<uint32_t>());
  if (pcr != kernel_pcr) return;
  report("pcr 9 event", "type ", type, " sha256 ", hex_bytes{shown}, " data ", hex_bytes{data});
}

void report_event_log(cursor table) {
  constexpr uint8_t crypto_agile = 2;
  constexpr uint64_t first_event_head = 28, algorithm_count_offset = 24;

  const auto size = table.next<uint32_t>();
  const auto final_events_size = table.next<uint32_t>();
  const auto version = table.next<uint8_t>();
  report("event log table", "size ", size, " final ", final_events_size, " version ", version);
  if (version != crypto_agile || size == 0) return;

  // The size counts from the first event, so the end is worked out before the cursor moves on.
  const uint64_t end = table.address + size;
  table.skip(first_event_head);
  // The argument reads the length of the first event's data; skip then returns where that data
  // starts and moves the table to the second event. With the log at 0x1000, the length lies at
  // 0x101c, the data at 0x1020 and the algorithm count at 0x1038.
  cursor identification{table.skip(table.next<uint32_t>()) + algorithm_count_offset};
  const auto count = identification.next<uint32_t>();
  const auto algorithms = physical_array<digest_algorithm>(identification.address, count);
  while (table.address < end) report_event(table, algorithms);
}

// A GUID, as the two little-endian words that it is in memory.
struct guid {
  uint64_t first, second;
  bool operator==(const guid&) const = default;
};

constexpr struct {
  guid id;
  void (*report)(cursor table);
} known_tables[] = {
    {{0x4f3d68fc5568e427, 0x68cc315255ca74ac}, report_initrd},
    {{0x42f27ceb1ce1e5bc, 0x7bf580f1ad8ae581}, report_seed},
    {{0x423ad08b800f683f, 0xb4e26f3c5c9693a2}, report_memory_map},
    {{0x44f9105cd5d1de3c, 0x31001298efbca99e}, report_unaccepted},
    {{0x4943eca2b7799cb0, 0xfa47b707ae1f6796}, report_event_log},
};

// Word is as wide as the firmware.
template <typename Word>
void report_tables(uint64_t system_table) {
  // The count lies at 24 + 80 = 104 for 64-bit firmware and at 24 + 40 = 64 for 32-bit. The
  // pointer to the entries follows directly.
  constexpr uint64_t header_size = 24, words_before_count = 10;
  cursor system{system_table + header_size + words_before_count * sizeof(Word)};
  auto count = system.next<Word>();
  for (cursor entries{system.next<Word>()}; count; --count) {
    const auto id = entries.next<guid>();
    // Read even when no id will match, as it moves the cursor to the next entry.
    const cursor table{entries.next<Word>()};
    for (const auto& known : known_tables) {
      if (known.id == id) known.report(table);
    }
  }
}

}  // namespace

void report_firmware(boot_record record) {
  using namespace field;
  const uint32_t signature = record[firmware_signature];
  if (signature != signature_el64 && signature != signature_el32) return report("firmware", "none");

  report("firmware", signature == signature_el64 ? "EL64" : "EL32");
  report("firmware memory map", "address ", hex{record[firmware_map]}, " size ",
         record[firmware_map_size], " descriptor ", record[descriptor_size]);
  report("secure boot", record[secure_boot]);
  if (signature == signature_el64) {
    report_tables<uint64_t>(record[system_table]);
  } else {
    report_tables<uint32_t>(record[system_table]);
  }
}

}  // namespace quarn
