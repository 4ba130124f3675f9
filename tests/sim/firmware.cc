/*
 * Plays a UEFI firmware of either width for the code under test. The constructor lays out the
 * system table, the services and the consoles in an arena and registers a handler for each
 * function. A call through such a table arrives in dispatch, which records it, applies the
 * failures a test asked for and otherwise runs the handler. The handlers work on shared state,
 * above all the memory map, the pools and the pages, and changes to these raise the map key that
 * ExitBootServices compares. The entry functions have no context of their own and find the
 * firmware through one global pointer, so one firmware can be in use at a time.
 */
#include "sim/firmware.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>

#include "firmware/main.h"
#include "firmware/paging.h"
#include "firmware/system.h"
#include "sim/payload.h"

namespace boot::sim {
namespace {

constexpr uint64_t arena_size = 48 * mib;  // For the tables and the pools.
// function_capacity is the number of 64-bit entry functions that get compiled. Registering more
// functions than that makes the lookup of the address throw.
constexpr size_t slot_count = 8, function_capacity = 160;
// Function n has the address first_function32 + n, from which the handler of 32-bit calls recovers
// n.
constexpr uint32_t first_function32 = 0xf0000000;

// Set by the constructor, so it points to the firmware made last.
firmware* current_firmware;

// What 64-bit tables point to. 32-bit ones hold made-up addresses, which go to on_mixed_call.
template <size_t index>
[[gnu::ms_abi, gnu::no_sanitize_address]] uint64_t entry64(uint64_t a, uint64_t b, uint64_t c,
                                                           uint64_t d, uint64_t e) {
  // A caller may pass fewer than five arguments. The rest are then leftovers, harmless as long as
  // a handler reads no more than it declares. Reading them may touch stack that was not set aside
  // for an argument, hence no_sanitize_address.
  const uint64_t slots[] = {a, b, c, d, e};
  return current_firmware->dispatch(index, slots);
}

// Expands to one entry function per index and picks the wanted one at run time, which a template
// argument could not do.
template <size_t... index>
uint64_t entry64_address(size_t wanted, std::index_sequence<index...>) {
  return std::array{address_of(&entry64<index>)...}.at(wanted);
}

// Tells dispatch which calls have to do their work even when they are made to fail.
bool releases_something(const std::string& name) {
  return name.starts_with("Free") || name.starts_with("Close");
}

// The memory map may describe ranges that no real memory stands behind. Those may be handed out
// but not written to.
bool is_backed(descriptor range) {
  return range.end() <= ram_end ||
         (range.start >= high_ram && range.end() <= high_ram + high_ram_size);
}

}  // namespace

// Takes the lowest bytes of the value as they lie in memory, which needs a little-endian host and
// a size of at most 8. le(14, 4) gives 0e 00 00 00.
std::string le(uint64_t value, size_t size) { return bytes_at(address_of(&value), size); }
// Adds no terminator. Whoever needs one appends le(0, 2).
std::string utf16(std::u16string_view text) {
  return bytes_at(address_of(text.data()), 2 * text.size());
}
// A size of 0 reads nothing, so the address may then be null.
std::string bytes_at(uint64_t address, uint64_t size) {
  return size ? std::string(at<char>(address), size) : "";
}
void put_bytes(uint64_t address, std::string_view data) {
  data.copy(at<char>(address), data.size());
}

// The first three groups are stored little-endian, so their digit pairs are taken backwards, and
// the rest in reading order. "5b1b31a1-9562-..." becomes a1 31 1b 5b 62 95 and so on.
std::string guid_bytes(std::string_view text) {
  std::string data;
  for (int digit : {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34}) {
    data += static_cast<char>(std::stoi(std::string(text.substr(digit, 2)), nullptr, 16));
  }
  return data;
}

// The inverse of guid_bytes. It prints lowercase digits, so GUIDs that are compared with its
// result must be written in lowercase.
std::string guid_at(uint64_t address) {
  // 32 digits, four hyphens and the final zero.
  char text[37];
  std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%04x-%012lx", load<uint32_t>(address),
                load<uint16_t>(address + 4), load<uint16_t>(address + 6),
                __builtin_bswap16(load<uint16_t>(address + 8)),
                __builtin_bswap64(load<uint64_t>(address + 8)) & (bit(48) - 1));
  return text;
}

firmware::firmware(int width) : width(width) {
  // Comes first, since any call into the tables goes through this pointer.
  current_firmware = this;
  // A static initialiser, so carry() runs once per process, for the first firmware.
  [[maybe_unused]] static const bool carried = (carry(), true);
  // MAP_FIXED replaces the mapping of an earlier firmware with fresh zeroed pages, so no contents
  // pass from one test to the next.
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE;
  EXPECT_EQ(mmap(at(high_ram), high_ram_size + arena_size, PROT_READ | PROT_WRITE, flags, -1, 0),
            at(high_ram));
  // Tables of 32-bit firmware hold pointers of four bytes, so its arena must come from the
  // machine's own memory instead of the range behind the high RAM.
  arena_next_ = arena_start_ = width == 64 ? high_ram + high_ram_size : pc.allocate(arena_size);
  memory_map = {{memory::conventional, 1 * mib, 511 * mib},
                {memory::boot_data, 0x60000000, 256 * mib},
                {memory::conventional, high_ram, high_ram_size},
                {memory::boot_data, high_ram + high_ram_size, arena_size}};

  pc.interrupts = width == 64;
  if (width == 32) {
    pc.on_mixed_call = [this](uint32_t function, const uint32_t* passed) {
      uint64_t slots[slot_count];
      std::copy_n(passed, slot_count, slots);
      // Slots are widened to 64 bits, so handlers can be shared by both widths.
      const uint64_t result = dispatch(function - first_function32, slots);
      // An error has its top bit set. Folding the halves moves that bit from 63 to 31:
      // 0x8000000000000009 becomes 0x80000009.
      return low_half(result) | high_half(result);
    };
  }

  system_table = place_table(0x78);
  put_bytes(system_table, "IBI SYST");
  set_vendor(u"Simulated");
  const uint64_t boot = place_table(0x178), runtime = place_table(0x88);
  // Offsets come in pairs, first the one in the 64-bit table and then the one in the 32-bit table.
  put_word(member(system_table, {0x58, 0x38}), runtime);
  put_word(member(system_table, {0x60, 0x3c}), boot);
  define_page_services(boot);
  define_pool_services(boot);
  define_handle_services(boot);
  define_event_services(boot);
  define_image_services(boot);
  define_variable_services(runtime);
  define_consoles();

  boot_device = add_handle();
  image_handle = add_handle();
  loaded_image = add_protocol(image_handle, "5b1b31a1-9562-11d2-8e3f-00a0c969723b", 0x60);
  put_word(member(loaded_image, {0x18, 0x0c}), boot_device);
}

// The sanitizer's marks outlive the mapping, and a later firmware may use the same addresses, so
// all that place has poisoned must be released here.
firmware::~firmware() { ASAN_UNPOISON_MEMORY_REGION(at(arena_start_), arena_next_ - arena_start_); }

// The null pointer means that no boot record is handed over, unlike in hand_over.
outcome firmware::start() {
  return run([this] {
    efi_stub_entry(at<efi_opaque_handle>(image_handle), at<efi_system>(system_table), nullptr);
  });
}

outcome firmware::start(std::u16string_view options) {
  set_load_options(utf16(options));
  return start();
}

outcome firmware::call_pe_entry32() {
  EXPECT_EQ(width, 32);
  return run([this] {
    image_entry32_caller_saved = true;
    efi_stub_entry(at<efi_opaque_handle>(image_handle), at<efi_system>(system_table), nullptr);
  });
}

outcome firmware::hand_over(std::string_view command_line) {
  // A default-constructed view has no data and leaves the machine's command line as it is, while
  // "" sets an empty one.
  if (command_line.data()) pc.set_command_line(command_line);
  return run([this] {
    handover_caller_saved = true;
    efi_stub_entry(at<efi_opaque_handle>(image_handle), at<efi_system>(system_table), &pc.record());
  });
}

// Sets the globals that the entry point would otherwise have to set, so a test can run a single
// function of the firmware road directly.
outcome firmware::run(const std::function<void()>& code) {
  efi_is_64bit = width == 64;
  efi_system_table = at<efi_system>(system_table);
  return pc.run(code);
}

void firmware::set_vendor(std::u16string_view name, uint32_t uefi_revision) {
  store(system_table + 8, uefi_revision);
  put_word(member(system_table, {0x18, 0x18}), place(utf16(name) + le(0, 2)));
}

// Stored exactly as given, with the size in bytes and no terminator. Poisoned memory follows, so
// code that reads on for a terminator is caught.
void firmware::set_load_options(std::string_view data) {
  store<uint32_t>(member(loaded_image, {0x30, 0x18}), data.size());
  put_word(member(loaded_image, {0x38, 0x1c}), place(data));
}

// The array moves each time, and the old one is gone.
void firmware::install_table(const std::string& guid, uint64_t table) {
  // An old entry with the same GUID is dropped first, so a GUID occurs at most once and a replaced
  // table moves to the end. A table of 0 just removes the entry.
  std::erase_if(tables_, [&](const auto& entry) { return entry.first == guid; });
  if (table) tables_.emplace_back(guid, table);
  std::string array;
  for (const auto& entry : tables_) {
    array += guid_bytes(entry.first) + le(entry.second, word_size());
  }

  const uint64_t count = member(system_table, {0x68, 0x40}),
                 entries = member(system_table, {0x70, 0x44});
  // Must come before the count and the pointer are overwritten, since both still describe the old
  // array here. Code that kept the old pointer now trips the sanitizer.
  ASAN_POISON_MEMORY_REGION(at(word_at(entries)), word_at(count) * (16 + word_size()));
  put_word(count, tables_.size());
  put_word(entries, place(array));
  ++map_key_;
}

// Returns 0 for a table that is not installed.
uint64_t firmware::table(const std::string& guid) const {
  for (const auto& entry : tables_) {
    if (entry.first == guid) return entry.second;
  }
  return 0;
}

std::map<std::string, uint64_t> firmware::tables() const {
  return {tables_.begin(), tables_.end()};
}

// nth counts the calls of this name from 1, and 0 stands for all of them.
void firmware::fail(const std::string& name, uint64_t status, size_t nth) {
  failures_[{name, nth}] = status;
}
// The index counts calls of any name from 0. One is added because dispatch records a call before
// it looks for a failure.
void firmware::fail_call(size_t index, uint64_t status) { failures_[{"", index + 1}] = status; }
size_t firmware::count(std::string_view name) const { return std::ranges::count(calls, name); }

std::string firmware::console() const {
  std::string text;
  // Narrows each UTF-16 unit to one char, which suits ASCII output.
  for (const std::u16string& piece : output) text.append(piece.begin(), piece.end());
  std::erase(text, '\r');
  return text;
}

std::vector<std::string> firmware::messages() const {
  const std::string text = console(), prefix = "EFI stub: ";
  std::vector<std::string> lines;
  for (size_t next = text.find(prefix); next != text.npos;) {
    const size_t start = next + prefix.size();
    // A message ends at its newline or at the next prefix, whichever comes first. npos is the
    // largest value, so min also copes with either one missing.
    next = text.find(prefix, start);
    lines.push_back(text.substr(start, std::min(next, text.find('\n', start)) - start));
  }
  return lines;
}

uint64_t firmware::member(uint64_t table, offset where) const {
  return table + (width == 64 ? where.on64 : where.on32);
}

uint64_t firmware::word_at(uint64_t address) const {
  return width == 64 ? load<uint64_t>(address) : load<uint32_t>(address);
}

void firmware::put_word(uint64_t address, uint64_t value) const {
  put_bytes(address, le(value, word_size()));
}

// Hands out the arena from bottom to top and does not reuse it. At least 64 poisoned bytes follow
// the data: 5 bytes at an aligned address A move the next one to A + 72 and leave 67 poisoned.
// Empty data still gets an address of its own, one that must not be read.
uint64_t firmware::place(std::string_view data) {
  constexpr uint64_t guard_size = 64;
  const uint64_t address = arena_next_;
  arena_next_ = align_up(address + data.size() + guard_size, 8);
  if (arena_next_ > arena_start_ + arena_size) fail_as_unexpected("need for memory");
  put_bytes(address, data);
  ASAN_POISON_MEMORY_REGION(at(address + data.size()), arena_next_ - address - data.size());
  return address;
}

uint64_t firmware::place_pool(std::string_view data, uint32_t type) {
  const uint64_t address = place(data);
  pools[address] = {type, address, data.size()};
  // Allocating may change the memory map of a firmware, so a key fetched earlier becomes stale.
  ++map_key_;
  return address;
}

// Looks for the pool or page range that holds the buffer, which is the last one starting at or
// before it. A buffer outside of both, such as one on the stack, passes unchecked.
void firmware::expect_room(uint64_t buffer, uint64_t size) const {
  for (const auto* allocations : {&pools, &pages}) {
    const auto behind = allocations->upper_bound(buffer);
    if (behind == allocations->begin()) continue;
    const descriptor& holder = std::prev(behind)->second;
    if (buffer < holder.end()) {
      EXPECT_LE(size, holder.end() - buffer) << "the firmware is let write beyond an allocation";
    }
  }
}

uint64_t firmware::add_handle(const std::string& device_path) {
  // A handle is just a unique address. Since its memory is poisoned, code that looks inside is
  // caught.
  const uint64_t address = place({});
  handles_[address].device_path = device_path;
  return address;
}

// With a size of 0 the handle has the protocol but its interface is null.
uint64_t firmware::add_protocol(uint64_t handle, const std::string& guid, uint64_t size) {
  return handles_.at(handle).protocols[guid] = size ? place_table(size) : 0;
}

// A nonzero self makes the function a method, whose first argument dispatch then compares with it.
void firmware::add_function(uint64_t member, const char* name, uint64_t self, handler body) {
  const size_t index = functions_.size();
  functions_.push_back({name, self, std::move(body)});
  put_word(member, width == 64
                       ? entry64_address(index, std::make_index_sequence<function_capacity>())
                       : first_function32 + index);
}

// The call must already be in the list. A failure for this very call wins over one for the nth
// call of the name, and that over one for all calls of the name. A stored success counts as a
// match too and so exempts a call.
uint64_t firmware::injected_status(const std::string& name) const {
  using key = decltype(failures_)::key_type;
  for (const key& match : {key{"", calls.size()}, key{name, count(name)}, key{name, 0}}) {
    if (failures_.contains(match)) return failures_.at(match);
  }
  return efi::success;
}

// Exit leaves through here without unwinding, so nothing in this frame owns memory.
uint64_t firmware::dispatch(size_t index, const uint64_t* slots) {
  constexpr size_t too_many_calls = 5000;
  if (index >= functions_.size()) fail_as_unexpected("call of an undefined member");
  if (boot_services_left) fail_as_unexpected("call after ExitBootServices");
  if (calls.size() == too_many_calls) fail_as_unexpected("endless loop");

  const auto& [name, self, body] = functions_[index];
  calls.push_back(name);
  // Runs before the failure is looked up, so a hook can still decide the fate of its own call.
  if (before.contains(name)) before[name]();
  arguments passed{slots, width};
  // This also consumes the argument, so method handlers declare their parameters without it.
  if (self && passed.next<uint64_t>() != self) fail_as_unexpected("\"This\" argument");

  const uint64_t injected = injected_status(name);
  if (injected == efi::success) return body(passed);
  // The resource is gone although the caller sees an error, so a second attempt to release it is
  // noticed.
  if (releases_something(name)) body(passed);
  // This function returns a pointer instead of a status, so its failure is null.
  return name == "ConvertTextToDevicePath" ? 0 : injected;
}

// The range lies within one descriptor.
void firmware::set_memory_type(descriptor range) {
  const auto found = std::ranges::find_if(memory_map, [&](const descriptor& entry) {
    return entry.start <= range.start && range.end() <= entry.end();
  });
  // A copy, because the erase below invalidates the iterator.
  const descriptor old = *found;
  // Splits the entry into what lies before the range, the range and what lies behind it, in
  // address order. Pieces without a size are removed afterwards. Neighbours of one type are not
  // merged, so freed pages remain a descriptor of their own.
  memory_map.insert(memory_map.erase(found),
                    {{old.type, old.start, range.start - old.start, old.attributes},
                     {range.type, range.start, range.size, old.attributes},
                     {old.type, range.end(), old.end() - range.end(), old.attributes}});
  std::erase_if(memory_map, [](const descriptor& entry) { return entry.size == 0; });
  ++map_key_;
}

// Searches the conventional memory for the highest place that fits. For max_address the given
// value is the last byte allowed, for exact_address it is the start.
uint64_t firmware::allocate_pages(uint32_t how, uint32_t type, uint64_t size,
                                  uint64_t address_pointer) {
  constexpr uint32_t max_address = 1, exact_address = 2;
  const auto given = load<uint64_t>(address_pointer);
  EXPECT_TRUE(how == max_address || (how == exact_address && is_aligned(given, page_size)));
  EXPECT_TRUE(size && (type == memory::loader_code || type == memory::loader_data));

  descriptor range{type, 0, size};
  for (const descriptor& free : memory_map) {
    // Works with the last byte instead of the end, so a limit of all ones does not overflow. With
    // a limit of 0xffffffff, the descriptor from 1 to 512 MiB ends the search at 0x20000000, and a
    // single page starts at 0x1ffff000.
    const uint64_t last_byte =
        std::min(free.end() - 1, how == max_address ? given : given + size - 1);
    const uint64_t end = align_down(last_byte + 1, page_size);
    const bool fits = free.type == memory::conventional && end >= free.start + size;
    if (fits && (how == max_address || end - size == given)) {
      range.start = std::max(range.start, end - size);
    }
  }
  // 0 means that nothing was found, so page 0 cannot be handed out.
  if (!range.start) return how == max_address ? efi::out_of_resources : efi::not_found;
  EXPECT_TRUE(width == 64 || range.end() <= 4 * gib) << "32-bit firmware cannot reach these pages";

  set_memory_type(pages[range.start] = range);
  // Junk shows up code that expects zeroed pages. It is limited to 64 KiB, so that large
  // allocations stay cheap.
  if (is_backed(range)) std::fill_n(at<uint8_t>(range.start), std::min(size, 64 * kib), junk);
  store(address_pointer, range.start);
  return efi::success;
}

void firmware::define_page_services(uint64_t services) {
  define(services, {0x28, 0x20}, "AllocatePages",
         [this](uint32_t how, uint32_t type, uint64_t count, uint64_t address) {
           return allocate_pages(how, type, count * page_size, address);
         });
  define(services, {0x30, 0x24}, "FreePages", [this](wide address, uint64_t count) {
    if (!pages.contains(address)) fail_as_unexpected("FreePages of what is not allocated");
    // Pages must be returned in one piece, just as they were allocated.
    EXPECT_EQ(count * page_size, pages[address].size);
    for (uint64_t page = address; page < address + count * page_size; page += page_size) {
      if (read_only_pages.contains(page)) fail_as_unexpected("FreePages of read-only memory");
    }
    set_memory_type({memory::conventional, address, pages[address].size});
    pages.erase(address);
    return efi::success;
  });
  define(services, {0x38, 0x28}, "GetMemoryMap",
         [this](uint64_t size, uint64_t buffer, uint64_t key, uint64_t stride, uint64_t version) {
           // Read first, because the same word then receives the size needed.
           const uint64_t room = word_at(size);
           // The size and the stride are reported even when the buffer is too small, so the caller
           // can allocate and ask again. That allocation changes the map in turn, so spare room is
           // needed. The key follows only with a complete map.
           put_word(size, memory_map.size() * descriptor_size);
           put_word(stride, descriptor_size);
           store<uint32_t>(version, 1);
           if (room < word_at(size)) return efi::buffer_too_small;
           for (const auto& [type, start, bytes, attributes] : memory_map) {
             // The type has four bytes and four of padding, and the third field is the virtual
             // address.
             put_bytes(buffer, le(type, 8) + le(start, 8) + le(0, 8) + le(bytes / page_size, 8) +
                                   le(attributes, 8));
             buffer += descriptor_size;
           }
           put_word(key, map_key_);
           return efi::success;
         });
}

void firmware::define_pool_services(uint64_t services) {
  define(services, {0x40, 0x2c}, "AllocatePool",
         [this](uint32_t type, uint64_t size, uint64_t result) {
           EXPECT_TRUE(type == memory::loader_data || type == memory::acpi_reclaim);
           // Checked before the string of junk is built, so an absurd size is refused instead of
           // exhausting the host's memory.
           if (size > arena_size) return efi::out_of_resources;
           put_word(result, place_pool(std::string(size, junk), type));
           return efi::success;
         });
  define(services, {0x48, 0x30}, "FreePool", [this](uint64_t address) {
    if (!pools.contains(address)) fail_as_unexpected("FreePool of what is not allocated");
    const uint64_t size = pools.extract(address).mapped().size;
    // Saved before the poisoning makes the bytes unreadable, so tests can check what was wiped.
    freed_pools[address] = bytes_at(address, size);
    ASAN_POISON_MEMORY_REGION(at(address), align_up(size, 8));
    ++map_key_;
    return efi::success;
  });
  define(services, {0xc0, 0x6c}, "InstallConfigurationTable",
         [this](uint64_t guid, uint64_t table) {
           // Everything installed must be a live pool, or null to remove a table.
           EXPECT_TRUE(!table || pools.contains(table));
           install_table(guid_at(guid), table);
           return efi::success;
         });
}

void firmware::define_handle_services(uint64_t services) {
  const auto handles_with = [this](uint64_t guid) {
    std::vector<uint64_t> found;
    for (const auto& [address, handle] : handles_) {
      if (handle.protocols.contains(guid_at(guid))) found.push_back(address);
    }
    return found;
  };
  const auto handle_protocol = [this](uint64_t handle, uint64_t guid, uint64_t result) {
    const auto& protocols = handles_.at(handle).protocols;
    if (!protocols.contains(guid_at(guid))) return efi::unsupported;
    put_word(result, protocols.at(guid_at(guid)));
    return efi::success;
  };
  define(services, {0x98, 0x58}, "HandleProtocol", handle_protocol);
  define(services, {0x140, 0xac}, "LocateProtocol",
         [=](uint64_t guid, uint64_t registration, uint64_t result) {
           EXPECT_EQ(registration, 0);
           const auto found = handles_with(guid);
           // Takes the first handle that has the protocol, and so shares the result's handling
           // with HandleProtocol.
           return found.empty() ? efi::not_found : handle_protocol(found[0], guid, result);
         });
  define(services, {0x138, 0xa8}, "LocateHandleBuffer",
         [=, this](uint32_t search, uint64_t guid, uint64_t, uint64_t count, uint64_t result) {
           EXPECT_EQ(search, 2) << "ByProtocol";
           std::string buffer;
           for (uint64_t handle : handles_with(guid)) buffer += le(handle, word_size());
           if (buffer.empty()) return efi::not_found;
           put_word(count, buffer.size() / word_size());
           // The buffer is a pool like any other, which the caller has to free.
           put_word(result, place_pool(buffer));
           return efi::success;
         });
  define(services, {0xb8, 0x68}, "LocateDevicePath",
         [=, this](uint64_t guid, uint64_t path, uint64_t result) {
           const uint64_t start = word_at(path);
           // Walks over the nodes by the length at offset 2 up to the end node, whose type 7f,
           // subtype ff and length 4 read as 0x0004ff7f.
           uint64_t end = start;
           while (load<uint32_t>(end) != 0x0004ff7f) end += load<uint16_t>(end + 2);
           for (uint64_t handle : handles_with(guid)) {
             const std::string& own = handles_[handle].device_path;
             // A handle matches if its own path is a beginning of the given one. The first match
             // wins, not the longest, and handles without a path are skipped.
             if (own.empty() || !bytes_at(start, end - start).starts_with(own)) continue;
             // Moves the caller's pointer to the part of the path that the handle does not cover.
             put_word(path, start + own.size());
             put_word(result, handle);
             return efi::success;
           }
           return efi::not_found;
         });
  define(services, {0x110, 0x94}, "DisconnectController",
         [this](uint64_t controller, uint64_t driver, uint64_t child) {
           EXPECT_TRUE(handles_.contains(controller) && !driver && !child);
           disconnected.push_back(controller);
           ++map_key_;
           return efi::success;
         });
}

void firmware::define_event_services(uint64_t services) {
  define(services, {0x50, 0x34}, "CreateEvent",
         [this](uint32_t type, uint64_t, uint64_t notify, uint64_t, uint64_t result) {
           EXPECT_TRUE(type == 0x80000000 && !notify) << "a plain timer";
           // An event is a unique address as well, and remains in open_objects until CloseEvent.
           put_word(result, *open_objects.insert(place({})).first);
           return efi::success;
         });
  define(services, {0x58, 0x38}, "SetTimer", [this](uint64_t event, uint32_t kind, wide ticks) {
    EXPECT_TRUE(open_objects.contains(event) && kind == 2) << "TimerRelative";
    // UEFI counts in units of 100 ns, so 10,000,000 ticks are 1,000,000 microseconds.
    timer_microseconds_ = ticks / 10;
    return efi::success;
  });
  define(services, {0x60, 0x3c}, "WaitForEvent",
         [this](uint64_t count, uint64_t events, uint64_t index) {
           EXPECT_EQ(count, 2);
           EXPECT_EQ(word_at(events), key_event_);
           EXPECT_TRUE(open_objects.contains(word_at(events + word_size())));
           // No real time passes: without a key the timer's whole span is added at once and index
           // 1, the timer, is reported.
           if (!key_pressed) waited_microseconds += timer_microseconds_;
           put_word(index, key_pressed ? 0 : 1);
           return efi::success;
         });
  define(services, {0x70, 0x44}, "CloseEvent", [this](uint64_t event) {
    EXPECT_EQ(open_objects.erase(event), 1);
    return efi::success;
  });
  define(services, {0xf8, 0x88}, "Stall", [this](uint64_t microseconds) {
    waited_microseconds += microseconds;
    return efi::success;
  });
}

void firmware::define_image_services(uint64_t services) {
  define(services, {0xd8, 0x78}, "Exit",
         [this](uint64_t image, uint64_t status, uint64_t size, uint64_t data) -> uint64_t {
           if (image != image_handle || size || data) fail_as_unexpected("argument of Exit");
           // Moves the error bit of a 32-bit status from 31 back to 63, so tests compare both
           // widths with the same constants.
           exit_status = width == 64 ? status : join_halves(status & ~bit(31), status & bit(31));
           cpu::halt_forever();
         });
  define(services, {0xe8, 0x80}, "ExitBootServices", [this](uint64_t image, uint64_t key) {
    EXPECT_EQ(image, image_handle);
    // Each stale key adds a descriptor and raises the map key, so the key just passed fails and
    // the caller has to fetch the map again. The new key also goes into the address, which keeps
    // these descriptors apart.
    if (stale_keys-- > 0) {
      memory_map.push_back({memory::reserved, 4 * gib - ++map_key_ * page_size, page_size});
    }
    // Once this is true, dispatch refuses any further call.
    boot_services_left = key == map_key_;
    return boot_services_left ? efi::success : efi::invalid_parameter;
  });
}

void firmware::define_variable_services(uint64_t services) {
  // Variables are kept by name alone, so the vendor has to be compared separately.
  const auto exists = [this](uint64_t name, uint64_t vendor) {
    const auto found = variables.find(at<char16_t>(name));
    return found != variables.end() && found->second.vendor == guid_at(vendor);
  };
  define(
      services, {0x48, 0x30}, "GetVariable",
      [=, this](uint64_t name, uint64_t vendor, uint64_t attributes, uint64_t size, uint64_t data) {
        if (!exists(name, vendor)) return efi::not_found;
        const variable& found = variables[at<char16_t>(name)];
        // A claimed size of 0 means the real size of the value.
        const uint64_t room = word_at(size), claimed = found.claimed_size ?: found.value.size();
        put_word(size, claimed);
        if (room < claimed) return efi::buffer_too_small;
        // Checks all the room that the caller states, even if the value is shorter.
        expect_room(data, room);
        if (attributes) store(attributes, found.attributes);
        put_bytes(data, found.value);
        // Overrides the size after a successful read, to play a firmware that reports a wrong one.
        if (found.read_size) put_word(size, found.read_size);
        return efi::success;
      });
  define(services, {0x58, 0x38}, "SetVariable",
         [=, this](uint64_t name, uint64_t vendor, uint32_t attributes, uint64_t size, uint64_t) {
           EXPECT_TRUE(exists(name, vendor) && !attributes && !size) << "the stub only deletes";
           variables.erase(at<char16_t>(name));
           return efi::success;
         });
}

void firmware::define_consoles() {
  const uint64_t in = place_table(0x18), out = place_table(0x50);
  put_word(member(system_table, {0x30, 0x24}), in);
  put_word(member(system_table, {0x40, 0x2c}), out);
  // WaitForEvent expects this address as the first of its two events.
  put_word(member(in, {0x10, 0x08}), key_event_ = place({}));
  define_method(in, {0x08, 0x04}, "ReadKeyStroke", [this](uint64_t key) {
    // Reading uses the key up, and reading without a pressed key is an error of the caller.
    EXPECT_TRUE(std::exchange(key_pressed, false));
    // The scan code 0 followed by the character.
    put_bytes(key, le(0, 2) + le(' ', 2));
    return efi::success;
  });
  define_method(out, {0x08, 0x04}, "OutputString", [this](uint64_t text) {
    output.emplace_back(at<char16_t>(text));
    return efi::success;
  });
}

}  // namespace boot::sim

// Stand in for the firmware road's assembly. The ways back to an entry's caller end the run like
// a halt.
void boot::efi_data_segments_clear() { sim::current_firmware->data_segments_cleared = true; }

// The status has to be stored first, because control does not come back from the halt.
void boot::entry32_caller_return(uint32_t status) {
  sim::current_firmware->returned_status = status;
  cpu::halt_forever();
}

// Kept apart from the 32-bit status, so a test can tell which way back was taken.
void boot::handover_caller_return64(uint64_t status) {
  sim::current_firmware->returned_status64 = status;
  cpu::halt_forever();
}
