// The whole road, once for each firmware call with that call failing.

#include <algorithm>
#include <iostream>

#include "firmware/main.h"
#include "firmware/widths.h"
#include "sim/payload.h"

namespace boot::sim {
namespace {

// What both machines have.
struct equipped : firmware {
  explicit equipped(int width) : firmware(width) {
    set_vendor(u"Apple");
    variables = {{u"SecureBoot", {global_variable, "\1"}},
                 {u"RandomSeed", {tables::seed, "saved"}}};
    install_table(tables::seed, place_pool(le(4, 4) + "seed", memory::acpi_reclaim));
    offer_five_level_paging(pc);
    pc.cr3 = pc.allocate(page_size);
    pc.on_call_code = [](uint64_t, uint64_t) {};
  }

  void add_log(measurement& device) {
    device.logs[2] = {measurement::spec_id_event(), measurement::agile_event("event")};
    device.set_final_events({measurement::agile_event("final")});
  }

  random_generator generator{*this};
  display screen{*this, {{640, 480, display::bgr}, {800, 600, display::rgb}}};
};

// The firmware starts the image itself, or on 32-bit firmware a loader calls its 32-bit PE entry.
struct desktop : equipped {
  explicit desktop(int width) : equipped(width) {
    disk.files[u"a"] = std::string(4000, 'a');
    other.files[u"b"] = std::string(200, 'b');
    converter.paths[u"HD(2)/b"] = path_node(4, 1) + file_node(u"b");
    add_log(tpm);
    screen.add_edid(true, std::string(128, 'E'));
    card.set_rom("rom", 3);
    add_smbios_protocol(*this, smbios_structure(1, {"Maker", "MacBookPro11,3"}));
    key_pressed = true;
  }
  outcome boot() {
    set_load_options(utf16(std::u16string(line.begin(), line.end())));
    return width == 64 ? start() : call_pe_entry32();
  }

  const std::string line = "initrd=a initrd=HD(2)/b video=efifb:list efi=disable_early_pci_dma";
  const std::string initrd = std::string(4000, 'a') + std::string(200, 'b');
  volume disk{*this, boot_device}, other{*this, add_handle(path_node(4, 1))};
  path_converter converter{*this};
  measurement tpm{*this, measurement::tpm};
  memory_attributes attributes{*this};
  pci_function bridge{*this, 0, 0x0604}, card{*this, 1, 0x0200};
  apple_properties properties{*this};
  apple_set_os set_os{*this, 2};
};

// A loader hands over in a confidential guest with a long and restless memory map.
struct cloud : equipped {
  explicit cloud(int width) : equipped(width) {
    add_log(registers);
    memory_map.push_back({memory::unaccepted, 4 * gib, 1 * gib});
    add_separate_descriptors(*this, 130);
    stale_keys = 1;
    pc.record().load_header.initrd_address_max = 0x7fffffff;
    // The loader's own node, which the stub's go behind.
    auto* own = at<boot_data_node>(place_pool(std::string(sizeof(boot_data_node), '\0')));
    boot_data_append(pc.record(), *own, boot_data_type::firmware_tables, 0);
  }
  outcome boot() { return hand_over(line); }

  const std::string line = "video=efifb:mode=1";
  const std::string initrd = "offered";
  offered_initrd offer{*this, initrd};
  measurement registers{*this, measurement::confidential};
  dxe_services dxe{*this};
  memory_acceptance acceptance{*this};
  apple_properties properties{*this};
};

// How a run may end when one of the named calls answers "device error". A message's trailing "*"
// stands for any text.
struct ending {
  lines failing;
  lines messages;
  std::optional<uint64_t> exit_status = {};  // None: the kernel is entered.
  bool only_64bit = false;
};

constexpr char no_kernel[] = "ERROR: Failed to decompress kernel";
constexpr char no_initrd[] = "ERROR: Failed to load initrd: 0x8000000000000007";
constexpr char no_exit[] = "ERROR: exit_boot() failed!";
constexpr char no_seed[] = "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable";
constexpr char old_seed[] = "WARNING: Retaining bootloader-supplied seed only*";  // No line end.
constexpr uint64_t passed_on = efi::device_error;

const std::vector<ending> endings{
    {{"HandleProtocol"}, {"ERROR: Failed to get handle for LOADED_IMAGE_PROTOCOL"}, passed_on},
    {{"AllocatePages"}, {}, passed_on},
    {{"AllocatePool"}, {}, efi::out_of_resources},
    {{"AllocatePages"}, {"ERROR: efi_setup_5level_paging() failed!", gave_up}, passed_on, true},
    {{"AllocatePool"}, {"ERROR: Failed to parse options", gave_up}, passed_on},
    {{"GetMemoryMap"}, {no_kernel, gave_up}, efi::load_error},
    {{"GetMemoryMap", "AllocatePool", "AllocatePages"}, {no_kernel, gave_up}, passed_on},
    {{"SetMemoryAttributes"},
     {"WARNING: Failed to set EFI_MEMORY_RO attribute", no_kernel, gave_up},
     passed_on},
    {{"ClearMemoryAttributes"},
     {"WARNING: Failed to clear EFI_MEMORY_XP attribute", no_kernel, gave_up},
     passed_on},
    {{"LocateDevicePath", "HandleProtocol", "AllocatePages", "AllocatePool",
      "InstallConfigurationTable"},
     {no_initrd, gave_up},
     passed_on},
    {{"LoadFile"}, {"ERROR: Failed to load initrd: 0x8000000000000001", gave_up}, efi::load_error},
    {{"HandleProtocol"}, {"ERROR: Failed to handle fs_proto", no_initrd, gave_up}, passed_on},
    {{"OpenVolume"}, {"ERROR: Failed to open volume", no_initrd, gave_up}, passed_on},
    {{"Open"}, {"ERROR: Failed to open file: *", no_initrd, gave_up}, passed_on},
    {{"ConvertTextToDevicePath", "LocateDevicePath", "HandleProtocol"},
     {"ERROR: Failed to open file: HD(2)\\b", "ERROR: Failed to load initrd: 0x800000000000000e",
      gave_up},
     efi::not_found},
    {{"GetInfo"}, {"ERROR: Failed to get file info", no_initrd, gave_up}, passed_on},
    {{"AllocatePages"},
     {"ERROR: Failed to allocate memory for files", no_initrd, gave_up},
     passed_on},
    {{"Read"}, {"ERROR: Failed to read file", no_initrd, gave_up}, passed_on},
    {{"GetMemoryMap"}, {no_exit, gave_up}, efi::load_error},
    {{"GetMemoryMap", "AllocatePool", "InstallConfigurationTable", "ExitBootServices"},
     {no_exit, gave_up},
     passed_on},
    {{"AllocatePool"},
     {"ERROR: Failed to allocate unaccepted memory config table", no_exit, gave_up},
     passed_on},
    {{"InstallConfigurationTable"},
     {"ERROR: Failed to install unaccepted memory config table!", no_exit, gave_up},
     passed_on},

    {{"SetMemoryAttributes"}, {"WARNING: Failed to set EFI_MEMORY_RO attribute"}, {}, true},
    {{"ClearMemoryAttributes"}, {"WARNING: Failed to clear EFI_MEMORY_XP attribute"}, {}, true},
    {{"SetMemorySpaceAttributes"}, {"WARNING: Unable to unprotect memory range [*"}},
    {{"AllocatePool", "HashLogExtendEvent"},
     {"WARNING: Failed to measure data for event 1: 0x8000000000000007"}},
    {{"AllocatePool", "HashLogExtendEvent", "MapPcrToMrIndex"},
     {"WARNING: Failed to measure data for event 0: 0x8000000000000007"}},
    {{"GetVariable"}, {"ERROR: Could not determine UEFI Secure Boot status."}},
    {{"AllocatePool"}, {"WARNING: Failed to allocate memory for RNG seed.", old_seed}},
    {{"InstallConfigurationTable"}, {no_seed, old_seed}},
    {{"AllocatePool"}, {"ERROR: Unable to allocate memory for event log"}},
    {{"QueryMode"}, {"ERROR: Couldn't get mode information"}},
    {{"SetMode"}, {"ERROR: Failed to set requested mode"}},
    {{"CreateEvent", "SetTimer", "WaitForEvent", "ReadKeyStroke"},
     {"ERROR: Unable to read key, continuing in 10 seconds"}},
    {{"AllocatePool"}, {"ERROR: Failed to allocate memory for 'rom'"}},
    {{"Pci.Read"}, {"ERROR: Failed to read rom->vendor"}},
    {{"Pci.Read"}, {"ERROR: Failed to read rom->devid"}},
    {{"AllocatePool"}, {"ERROR: Failed to allocate memory for 'properties'"}},
    {{"SetOsVendor"}, {"ERROR: Failed to set OS vendor via apple_set_os"}, {}, true},
    {{"SetOsVersion"}, {"ERROR: Failed to set OS version via apple_set_os"}, {}, true},
    {{"AnnounceSupport"}, {"ERROR: Memory acceptance protocol failed"}},
    {{"LocateHandleBuffer"}, {"ERROR: Failed to locate PCI I/O handles"}},
    {{"Pci.Write"}, {"ERROR: Failed to disable PCI busmastering"}},
    {{"GetNext"}, {}, {}, true},
    {{"Close",
      "CloseEvent",
      "ConvertTextToDevicePath",
      "DisconnectController",
      "FreePages",
      "FreePool",
      "GetEventLog",
      "GetLocation",
      "GetMemorySpaceDescriptor",
      "GetProperties",
      "GetRNG",
      "GetVariable",
      "HandleProtocol",
      "InstallConfigurationTable",
      "LocateDevicePath",
      "LocateHandleBuffer",
      "LocateProtocol",
      "OutputString",
      "Pci.Read",
      "QueryMode",
      "SetVariable"},
     {}},
};

bool matches(const std::string& message, std::string_view pattern) {
  return pattern.ends_with('*') ? message.starts_with(pattern.substr(0, pattern.size() - 1))
                                : message == pattern;
}

template <typename Machine>
void expect_sound_record(const Machine& fw) {
  const boot_record& record = fw.kernel_record();
  const uint64_t kernel = fw.pc.kernel_entry - tiny_kernel::entry_offset;
  EXPECT_TRUE(fw.boot_services_left);
  EXPECT_EQ(fw.pages.at(kernel).size, tiny_kernel::footprint);
  EXPECT_TRUE(is_aligned(virtual_base_of_kernel_at(kernel), 2 * mib));
  EXPECT_EQ(command_line_of(record), fw.line);
  EXPECT_NE(record.secure_boot_state, secure_boot::not_filled);
  EXPECT_EQ(+record.firmware_info.memory_map_size,
            fw.memory_map.size() * firmware::descriptor_size);
  EXPECT_THAT(nodes_of(record, 5), testing::Each("properties"));
  EXPECT_THAT(nodes_of(record, 3), testing::Each(testing::EndsWith("rom")));

  uint64_t unlisted = 0;
  for (const descriptor& entry : fw.memory_map) unlisted += entry.size;
  for (const descriptor& entry : ram_map_of(record)) unlisted -= entry.size;
  EXPECT_EQ(unlisted, 0);

  // The kernel is led to every pool that is left, and to none that was freed.
  std::set<uint64_t> reachable;
  if (record.load_header.loader_type) reachable.insert(command_line_address(record));
  for (const boot_data_node& node : boot_data_chain(record)) reachable.insert(address_of(&node));
  for (const char* guid :
       {tables::initrd, tables::event_log, tables::memory_map, tables::seed, tables::unaccepted}) {
    if (fw.table(guid)) reachable.insert(fw.table(guid));
  }
  EXPECT_THAT(fw.pools, testing::Pointwise(testing::Truly([](const auto& both) {
                                             return std::get<0>(both).first == std::get<1>(both);
                                           }),
                                           reachable));
}

// What the firmware holds for others: its configuration tables and the live allocations. And what
// a loader's record leads to.
struct holdings {
  explicit holdings(firmware& fw) : tables(fw.tables()), initrd(initrd_region(fw.pc.record())) {
    for (const auto& entry : fw.pools) pools.insert(entry.first);
    for (const auto& entry : fw.pages) pages.insert(entry.first);
    for (const boot_data_node& node : boot_data_chain(fw.pc.record())) {
      nodes.push_back(address_of(&node));
    }
  }
  std::map<std::string, uint64_t> tables;
  std::set<uint64_t> pools, pages;
  memory_region initrd;
  std::vector<uint64_t> nodes;
};

// Until it calls ExitBootServices, a boot that fails gives back what it took. The seed table stays:
// its bytes can seed whatever starts next, and the variable that gave some of them is gone.
void expect_all_given_back(firmware& fw, holdings before) {
  holdings after(fw);
  before.tables.erase(tables::seed);
  after.tables.erase(tables::seed);
  after.pools.erase(fw.table(tables::seed));
  EXPECT_EQ(after.tables, before.tables);
  EXPECT_THAT(after.pools, testing::IsSubsetOf(before.pools));
  EXPECT_EQ(after.pages, before.pages);
  EXPECT_EQ(after.initrd.start, before.initrd.start);
  EXPECT_EQ(after.initrd.size, before.initrd.size);
  EXPECT_EQ(after.nodes, before.nodes);
}

ON_BOTH_WIDTHS(sweep);

// The status with which a run that failed ended, in its 64-bit form. The 32-bit PE entry returns
// it, for Exit would unload an image that the firmware never started. The other entries exit.
std::optional<uint64_t> ended_with(const firmware& fw) {
  if (!image_entry32_caller_saved) return fw.exit_status;
  EXPECT_FALSE(fw.exit_status);
  if (!fw.returned_status) return {};
  const uint32_t status = *fw.returned_status;
  return join_halves(status & ~bit(31), status & bit(31));
}

// Calls judge(machine, failing call) after each run.
template <typename Machine, typename Judge>
size_t sweep_over(int width, uint64_t status, Judge judge) {
  const lines calls = [width] {
    Machine fw(width);
    EXPECT_EQ(fw.boot(), outcome::entered_kernel);
    EXPECT_EQ(fw.messages(), lines{});
    return fw.calls;
  }();
  for (size_t index = 0; index < calls.size(); ++index) {
    SCOPED_TRACE("call " + std::to_string(index) + ", " + calls[index]);
    Machine fw(width);
    fw.fail_call(index, status);
    const holdings before(fw);
    if (fw.boot() == outcome::entered_kernel) {
      expect_sound_record(fw);
    } else {
      EXPECT_GT(ended_with(fw).value_or(0), bit(63));
      if (!fw.count("ExitBootServices")) expect_all_given_back(fw, before);
    }
    EXPECT_TRUE(fw.open_objects.empty());
    judge(fw, calls[index]);
  }
  return calls.size();
}

template <typename Judge>
void sweep_both_machines(int width, uint64_t status, Judge judge) {
  const size_t runs =
      sweep_over<desktop>(width, status, judge) + sweep_over<cloud>(width, status, judge);
  std::cout << runs << " runs on " << width << "-bit firmware\n";
}

TEST_P(sweep, a_device_error_gives_the_calls_own_ending) {
  std::set<std::pair<size_t, std::string>> unseen;
  for (size_t row = 0; row < endings.size(); ++row) {
    if (endings[row].only_64bit && GetParam() == 32) continue;
    for (const std::string& call : endings[row].failing) unseen.insert({row, call});
  }

  sweep_both_machines(GetParam(), efi::device_error, [&](const auto& fw, const std::string& call) {
    const auto found = std::ranges::find_if(endings, [&](const ending& row) {
      return std::ranges::count(row.failing, call) && row.exit_status == ended_with(fw) &&
             std::ranges::equal(fw.messages(), row.messages, matches);
    });
    EXPECT_TRUE(found != endings.end()) << std::hex << ended_with(fw).value_or(0) << "\n"
                                        << fw.console();
    unseen.erase({found - endings.begin(), call});
    if (!ended_with(fw)) {
      EXPECT_EQ(initrd_of(fw.kernel_record()), fw.initrd);
    }
  });
  EXPECT_THAT(unseen, testing::IsEmpty());
}

// The stub gives these answers a meaning, so they lead elsewhere: but never to half an initrd.
TEST_P(sweep, a_meaningful_error_ends_soundly_too) {
  for (const uint64_t status : {efi::not_found, efi::buffer_too_small}) {
    sweep_both_machines(GetParam(), status, [](const auto& fw, const std::string&) {
      if (ended_with(fw)) return;
      EXPECT_THAT(initrd_of(fw.kernel_record()), testing::AnyOf(fw.initrd, ""));
    });
  }
}

}  // namespace
}  // namespace boot::sim
