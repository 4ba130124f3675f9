/*
 * Writes into simulated memory what firmware leaves for an SEV guest, then takes the guest through
 * its start and through single #VC exceptions. The blob comes first: the CPUID table and the
 * secrets page hang off it, and a boot data node leads to it. sev_setup looks at all this in
 * start_early, so it has to be complete by then. start_full follows start_early. Using up the page
 * tables and raising exceptions act on a guest whose start has at least begun.
 */
#include "early/confidential/guest.h"

#include "core/boot_data.h"
#include "early/ident_map.h"
#include "early/image_layout.h"
#include "early/sev/ghcb.h"
#include "early/sev/setup.h"

namespace boot {
namespace {

constexpr uint64_t gib_mapped_by_entry = 4, pages_of_entry = 2 + gib_mapped_by_entry;

// As the 32-bit entry does.
void map_first_4gib(sim::machine& pc) {
  const uint64_t flags = bit(sim::sev_platform::encryption_bit) | page::present | page::writable;
  page_table* tables = head_page_tables;
  tables[0][0] = address_of(&tables[1]) | flags;
  for (uint64_t i = 0; i < gib_mapped_by_entry; ++i) {
    tables[1][i] = address_of(&tables[2 + i]) | flags;
    // Each table maps 512 pages of 2 MiB, which is 1 GiB; the last entry, i = 3 and j = 511, maps
    // 0xffe00000 to itself.
    for (uint64_t j = 0; j < 512; ++j) {
      tables[2 + i][j] = (i * gib + j * large_page_size) | flags | page::large;
    }
  }
  pc.cr3 = address_of(tables);
}

}  // namespace

void give_config_table(sim::machine& pc, const efi_guid& guid, uint64_t address) {
  constexpr uint64_t count_offset = 0x68, array_offset = 0x70;
  const uint64_t system_table = pc.allocate(page_size), array = pc.allocate(page_size);
  pc.record().firmware_info.loader_signature = loader_signature::firmware64;
  pc.record().firmware_info.system_table = system_table;
  store<uint64_t>(system_table + count_offset, 1);
  store(system_table + array_offset, array);
  store(array, guid);
  store(array + sizeof(guid), address);
}

void sev_guest::give_blob() {
  blob = &pc.make<cc_blob>();
  blob->magic = load<uint32_t>(address_of("AMDE"));
  blob->cpuid_table_address = pc.allocate(page_size);
  blob->cpuid_table_size = page_size;
  for (uint32_t leaf : {0U, 1U, 0x80000000, sim::sev_platform::encryption_leaf}) {
    add_cpuid_entry({leaf, 0, pc.cpuid(leaf)});
  }
  add_blob_node(address_of(blob));
}

void sev_guest::add_blob_node(uint64_t address) {
  // The payload is 32 bits wide, so the blob has to lie below 4 GiB.
  auto& node = pc.make<boot_data_node>(sizeof(uint32_t));
  *node.payload<uint32_t>() = address;
  boot_data_append(pc.record(), node, boot_data_type{7}, sizeof(uint32_t));
}

void sev_guest::add_cpuid_entry(const cpuid_entry& entry) {
  uint32_t& count = *at<uint32_t>(blob->cpuid_table_address);
  // The table has a 16-byte header and 48 bytes per entry. With four entries present the next
  // starts at 16 + 48 * 4 = 208, and the count becomes 5. Entries keep the order of the calls,
  // which decides between duplicates.
  const uint64_t place = blob->cpuid_table_address + 16 + 48 * count++;
  store(place, entry.leaf);
  store(place + 4, entry.subleaf);
  store(place + 8, entry.xcr0);
  store(place + 16, entry.xss);
  store(place + 24, entry.answer);
}

void sev_guest::give_service_module() {
  give_blob();
  host.add_service_module();
  blob->secrets_address = pc.allocate(page_size);
  blob->secrets_size = page_size;
  store<uint64_t>(blob->secrets_address + 0x148, mib);
  // The calling area has to be page-aligned and the guest's level, stored next, other than 0, or
  // start_early ends the guest.
  store<uint64_t>(blob->secrets_address + 0x150, host.calling_area);
  store<uint8_t>(blob->secrets_address + 0x15c, 2);
  secrets = at<secrets_page>(blob->secrets_address);
}

void sev_guest::start_early() {
  map_first_4gib(pc);
  // The handler has to be in place first, as a CPUID during sev_setup already raises #VC.
  idt_load_early();
  sev_setup(&pc.record());
}

void sev_guest::start_full() {
  idt_load_full();
  ident_map_setup(&pc.record());
}

void sev_guest::use_up_page_tables() {
  // The entry's tables take 6 pages. One byte in each further GiB, from 4 GiB up, costs another
  // page until the pool is empty.
  for (uint64_t i = 0; i < page_table_pool_pages - pages_of_entry; ++i) {
    const uint64_t address = (gib_mapped_by_entry + i) * gib;
    ident_map_add(address, address + 1);
  }
}

uint64_t sev_guest::execute(std::initializer_list<uint8_t> code, uint64_t exit_code) {
  const uint64_t start = frame.rip = pc.allocate(page_size);
  std::ranges::copy(code, at<uint8_t>(start));
  host.raise_vc(frame, exit_code);
  return frame.rip - start;
}

}  // namespace boot
