/*
 * Puts UEFI protocols and tables into the memory of the simulated firmware, for the code under
 * test to find and call. A constructor asks the firmware for a table, fills its data members, and
 * defines handlers at the offsets for the firmware's width. Most handlers capture `this` or a
 * member by reference, so what a test changes in an object shows at the next call, and what a call
 * did can be read from the object afterwards. Variable-sized answers mostly go through one helper
 * that plays the size dialogue. Expectations inside the handlers fail the test when the caller
 * passes wrong arguments.
 */
#include "sim/firmware_devices.h"

#include <gtest/gtest.h>

#include <numeric>

namespace boot::sim {
namespace {

// For protocols that may sit on any handle. A device whose handle matters to the caller uses
// add_protocol() itself.
uint64_t new_protocol(firmware& fw, const char* guid, uint64_t size) {
  return fw.add_protocol(fw.add_handle(), guid, size);
}

// The usual dialogue about a buffer and its size.
uint64_t deliver(firmware& fw, const std::string& data, uint64_t size, uint64_t buffer) {
  // A null buffer has no room, whatever the size says, so it works as a query. With 10 bytes of
  // data and room for 4, the size becomes 10 and nothing is copied; a second call with 10
  // succeeds. The room must be read before the next line overwrites it.
  const uint64_t room = buffer ? fw.word_at(size) : 0;
  fw.put_word(size, data.size());
  if (room < data.size()) return efi::buffer_too_small;
  // Checks all the room that the caller claimed, not just what the data needs. Claiming 100 bytes
  // of a 50-byte allocation fails even when 10 are delivered.
  fw.expect_room(buffer, room);
  put_bytes(buffer, data);
  return efi::success;
}

std::string joined(const std::vector<std::string>& pieces) {
  return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

// The handler keeps a reference to the vector and the bare pointer to the verb, so both must
// outlive it.
auto change_recorder(std::vector<std::string>& changes, const char* verb) {
  return [&changes, verb](wide start, wide size, wide attributes) {
    // A low bit set in either number survives the OR, so one test covers the alignment of both. An
    // empty range fails too. Setting 0x20000 on two pages at 0x1000 is recorded as "set 1000+2000
    // 20000".
    EXPECT_TRUE(size && is_aligned(start | size, page_size));
    char line[80];
    std::snprintf(line, sizeof(line), "%s %lx+%lx %lx", verb, start.value, size.value,
                  attributes.value);
    changes.push_back(line);
    return efi::success;
  };
}

// Yields 36 bytes. The last number is the line length in pixels, which differs from the width on
// purpose of the padding: a mode 800 wide has lines of 832, so code that confuses the two gives
// wrong results.
std::string mode_information(const display::mode& mode) {
  std::string data = le(0, 4) + le(mode.width, 4) + le(mode.height, 4) + le(mode.format, 4);
  for (uint32_t mask : mode.masks) data += le(mask, 4);
  return data + le(mode.width + display::line_padding, 4);
}

// The byte that brings the sum of the data to 0 modulo 256, if its own place holds 0 meanwhile.
// Data that sums to 0x1f0 gives 0x10.
char checksum(std::string_view data) { return -std::accumulate(data.begin(), data.end(), 0); }

}  // namespace

// The length field counts the 4 bytes of the header, so a node without data has length 4.
std::string path_node(uint8_t type, uint8_t subtype, const std::string& data) {
  return le(type, 1) + le(subtype, 1) + le(4 + data.size(), 2) + data;
}
// utf16() does not terminate the name, so the two zero bytes are added here. The name "a" makes a
// node of 8 bytes.
std::string file_node(std::u16string_view name) { return path_node(4, 4, utf16(name) + le(0, 2)); }
std::string end_node() { return path_node(0x7f, 0xff); }

// Each OpenVolume makes a new root object, which needs a Close of its own.
volume::volume(firmware& fw, uint64_t handle) {
  const uint64_t protocol = fw.add_protocol(handle, "964e5b22-6459-11d2-8e39-00a0c969723b", 0x10);
  fw.define_method(protocol, {0x08, 0x08}, "OpenVolume", [this, &fw](uint64_t root) {
    fw.put_word(root, open(fw, nullptr));
    return efi::success;
  });
}

// Without contents it is the root.
uint64_t volume::open(firmware& fw, const std::string* contents, uint64_t claimed_size) {
  // The table's address serves as the file's identity: it is the key in open_objects and in
  // positions_. It stays in the former until Close, so a test can see what was left open.
  const uint64_t file = *fw.open_objects.insert(fw.place_table(0x58)).first;
  fw.define_method(file, {0x10, 0x0c}, "Close", [&fw, file] {
    // Closing a file twice fails here, since the first Close removed it.
    EXPECT_EQ(fw.open_objects.erase(file), 1);
    return efi::success;
  });
  if (!contents) {
    fw.define_method(file, {0x08, 0x08}, "Open",
                     [=, this, &fw](uint64_t result, uint64_t name, wide mode, wide attributes) {
                       // Mode 1 is reading, the one mode accepted. Only the root has Open, so
                       // names are looked up from there.
                       EXPECT_TRUE(fw.open_objects.contains(file) && mode == 1 && attributes == 0);
                       const auto found = files.find(at<char16_t>(name));
                       if (found == files.end()) return efi::not_found;
                       const auto claimed = claimed_sizes.find(found->first);
                       const bool honest = claimed == claimed_sizes.end();
                       const uint64_t size = honest ? found->second.size() : claimed->second;
                       // The file keeps a pointer into `files`. Adding other entries to the map
                       // leaves it valid, but the entry must not be removed while the file is in
                       // use. The claimed size affects GetInfo alone; Read goes by the real
                       // contents.
                       fw.put_word(result, open(fw, &found->second, size));
                       return efi::success;
                     });
    return file;
  }
  fw.define_method(file, {0x20, 0x14}, "Read", [=, this, &fw](uint64_t size, uint64_t buffer) {
    EXPECT_TRUE(fw.open_objects.contains(file));
    largest_read = std::max(largest_read, fw.word_at(size));
    // The piece is cut to the size asked for. Reading 5000 bytes by 4096 gives 4096, then 904,
    // then 0 with success, which marks the end of the file. A new file's position starts at 0
    // because the map creates it so.
    const std::string piece = contents->substr(positions_[file], fw.word_at(size));
    positions_[file] += piece.size();
    return deliver(fw, piece, size, buffer);
  });
  fw.define_method(file, {0x40, 0x24}, "GetInfo",
                   [=, this, &fw](uint64_t type, uint64_t size, uint64_t buffer) {
                     EXPECT_EQ(guid_at(type), "09576e92-6d3f-11d2-8e39-00a0c969723b");
                     // Members other than the two sizes are zero. A caller with less room is told
                     // 592 and must ask again.
                     std::string information = le(592, 8) + le(claimed_size, 8);
                     information.resize(592);  // With the longest name.
                     return deliver(fw, information, size, buffer);
                   });
  return file;
}

path_converter::path_converter(firmware& fw) {
  const uint64_t protocol = new_protocol(fw, "05c99a21-c70f-4ad2-8a5f-35df3343f51e", 0x10);
  fw.define(protocol, {0x08, 0x04}, "ConvertTextToDevicePath", [this, &fw](uint64_t address) {
    const std::u16string text = at<char16_t>(address);
    // The end node is added in both cases, so entries of `paths` must leave it out. The result is
    // a pool allocation that the caller has to free.
    return fw.place_pool((paths.contains(text) ? paths[text] : file_node(text)) + end_node());
  });
}

// The handler owns a copy of the contents and refers to nothing in the object, which therefore
// need not outlive the constructor.
offered_initrd::offered_initrd(firmware& fw, std::string contents) {
  const uint64_t handle = fw.add_handle(path_node(4, 3, guid_bytes(tables::initrd)));
  const uint64_t protocol = fw.add_protocol(handle, "4006c0c1-fcb3-403e-996d-4a6c8724e06d", 8);
  fw.define_method(
      protocol, {0, 0}, "LoadFile",
      [&fw, contents](uint64_t path, uint8_t boot_policy, uint64_t size, uint64_t buffer) {
        // The path must be what remains after the handle's own vendor node is matched, that is,
        // the end node alone.
        EXPECT_EQ(bytes_at(path, 4), end_node());
        EXPECT_EQ(boot_policy, 0);
        return deliver(fw, contents, size, buffer);
      });
}

random_generator::random_generator(firmware& fw) {
  const uint64_t protocol = new_protocol(fw, "3152bca5-eade-433d-862e-c01cdc291f44", 0x10);
  fw.define_method(
      protocol, {0x08, 0x04}, "GetRNG", [this](uint64_t algorithm, uint64_t size, uint64_t buffer) {
        EXPECT_TRUE(!algorithm || guid_at(algorithm) == "e43176d7-b6e8-4827-b784-7ffdc4b68561");
        algorithms.push_back(algorithm ? "raw" : "default");
        // The shift is (i % 8) * 8, so the bytes of `value` come out lowest first and start over
        // after eight. Byte 9 is `value` shifted by 8.
        for (uint64_t i = 0; i < size; ++i) store<uint8_t>(buffer + i, value >> i % 8 * 8);
        return efi::success;
      });
}

measurement::measurement(firmware& fw, kind protocol) : fw_(fw), protocol_(protocol) {
  const uint64_t table = new_protocol(fw,
                                      protocol == tpm ? "607f766c-7455-42be-930b-e4d76db2720f"
                                                      : "96751a3d-72f4-41a6-a794-ed5d0e67ae6b",
                                      0x38);
  fw.define_method(
      table, {0x08, 0x04}, "GetEventLog",
      [this](uint32_t format, uint64_t location, uint64_t last_entry, uint64_t truncated) {
        if (unplaced_logs.contains(format)) {
          // Addresses in this interface have 64 bits on both widths, hence store() and not
          // put_word().
          store<uint64_t>(location, 0);
          store<uint64_t>(last_entry, 0);
          return efi::success;
        }
        if (!logs.contains(format)) return efi::invalid_parameter;
        const std::string log = joined(logs[format]);
        // Each call places a new copy, so entries added to `logs` later show only in the next
        // call.
        const uint64_t start = fw_.place(log);
        store(location, start);
        // This is where the last entry starts, not where the log ends. Entries of 60 and 40 bytes
        // at S give S + 60. An empty log has a location but no last entry, and back() is not
        // called on an empty vector.
        store(last_entry, log.empty() ? 0 : start + log.size() - logs[format].back().size());
        store<uint8_t>(truncated, 0);
        return efi::success;
      });
  fw.define_method(
      table, {0x10, 0x08}, "HashLogExtendEvent",
      [this](wide flags, wide data, wide size, uint64_t request) {
        EXPECT_EQ(flags, 0);
        // A request begins with its own size in 4 bytes, which tells how much to copy. The copies
        // stay valid after the caller frees its buffers.
        events.push_back({bytes_at(request, load<uint32_t>(request)), bytes_at(data, size)});
        return efi::success;
      });
  // The rest exists only in the confidential protocol; the TPM protocol has a different function
  // at this offset.
  if (protocol == tpm) return;
  fw.define_method(table, {0x18, 0x0c}, "MapPcrToMrIndex", [](uint32_t pcr, uint64_t result) {
    EXPECT_EQ(pcr, 9);
    store(result, register_of_pcr_9);
    return efi::success;
  });
}

// The fixed part takes 32 bytes, with a digest of 20 zeros. Data of 5 bytes makes an entry of 37.
std::string measurement::sha1_event(uint32_t type, const std::string& data) {
  return le(0, 4) + le(type, 4) + std::string(20, '\0') + le(data.size(), 4) + data;
}

std::string measurement::spec_id_event() {
  // The count comes first, then pairs of algorithm and digest size: 4 with 20 bytes and 0x0b with
  // 32. A parser needs these sizes to step over the digests of agile events.
  const std::string algorithms = le(2, 4) + le(0x04, 2) + le(20, 2) + le(0x0b, 2) + le(32, 2);
  return sha1_event(3, "Spec ID Event03" + le(0, 1) + le(0, 8) + algorithms + le(0, 1));
}

// The second digest has 32 bytes whatever its algorithm. One other than 0x0b or 4 is not declared
// by spec_id_event(), so a parser cannot find its size there. With the default, an entry takes 72
// bytes plus the data.
std::string measurement::agile_event(const std::string& data, uint16_t second_algorithm) {
  return le(4, 4) + le(6, 4) + le(2, 4) + le(0x04, 2) + std::string(20, 'd') +
         le(second_algorithm, 2) + std::string(32, 'D') + le(data.size(), 4) + data;
}

// The table is a snapshot with its count taken now. Later changes to `entries` do not reach it.
void measurement::set_final_events(const std::vector<std::string>& entries) {
  fw_.install_table(protocol_ == tpm ? "1e2ed096-30e2-4254-bd89-863bbef82325"
                                     : "dd4a4648-2de7-4665-964d-21d9ef5fb446",
                    fw_.place(le(1, 8) + le(entries.size(), 8) + joined(entries)));
}

memory_attributes::memory_attributes(firmware& fw) {
  const uint64_t protocol = new_protocol(fw, "f4560cf6-40ec-4b4a-a192-bf1d57d0b189", 0x18);
  // Makes both handlers. Besides recording the change, they keep read_only_pages in step whenever
  // the read-only bit is among the attributes: "set" adds every page of the range and "clear"
  // removes it. Other attributes leave the set alone.
  const auto recording = [&fw, this](const char* verb, bool read_only) {
    return [&fw, record = change_recorder(changes, verb), read_only](wide start, wide size,
                                                                     wide attributes) {
      if (attributes & memory::ro) {
        for (uint64_t page = start; page < start + size; page += page_size) {
          if (read_only) {
            fw.read_only_pages.insert(page);
          } else {
            fw.read_only_pages.erase(page);
          }
        }
      }
      return record(start, size, attributes);
    };
  };
  fw.define_method(protocol, {0x08, 0x04}, "SetMemoryAttributes", recording("set", true));
  fw.define_method(protocol, {0x10, 0x08}, "ClearMemoryAttributes", recording("clear", false));
}

dxe_services::dxe_services(firmware& fw) : table(fw.place_table(0xa8)) {
  put_bytes(table, "DXE_SERV");
  fw.install_table("05ad34ba-6f02-4214-952e-4da0398e2bb9", table);
  fw.define(
      table, {0x38, 0x28}, "GetMemorySpaceDescriptor", [this, &fw](wide address, uint64_t result) {
        for (const auto& [type, start, size, attributes] : spaces) {
          // The subtraction is unsigned, so an address below the start wraps to a huge number and
          // one comparison checks both ends. The first space that matches wins.
          if (address - start >= size) continue;
          // The type fills a whole word, which on 64-bit firmware includes the padding before the
          // two handles. The descriptor takes 56 bytes there and 44 on 32-bit firmware.
          put_bytes(result, le(start, 8) + le(size, 8) + le(~0, 8) + le(attributes, 8) +
                                le(type, fw.word_size()) + std::string(2 * fw.word_size(), 'h'));
          return efi::success;
        }
        return efi::not_found;
      });
  // Changes are only recorded. GetMemorySpaceDescriptor goes on reporting the attributes in
  // `spaces`.
  fw.define(table, {0x40, 0x2c}, "SetMemorySpaceAttributes", change_recorder(changes, "set"));
}

memory_acceptance::memory_acceptance(firmware& fw) {
  const uint64_t protocol = new_protocol(fw, "c5a010fe-38a7-4531-8a4a-0500d2fd1649", 8);
  // Keeps no state. Whether it was called can be seen from the firmware's record of calls.
  fw.define_method(protocol, {0, 0}, "AnnounceSupport", [] { return efi::success; });
}

display::display(firmware& fw, std::vector<mode> modes, uint64_t frame_buffer)
    : fw_(fw), handle_(fw.add_handle()), state_(fw.place_table(0x28)) {
  const uint64_t protocol = fw.add_protocol(handle_, "9042a9de-23dc-4a38-96fb-7aded080516a", 0x20);
  fw.put_word(fw.member(protocol, {0x18, 0x0c}), state_);
  store<uint32_t>(state_, modes.size());
  // The frame buffer's address has 64 bits on both widths, unlike the pointers around it.
  store(fw.member(state_, {0x18, 0x10}), frame_buffer);

  // Holds its own copy of the modes. The number stored here is what current() reads back, and at()
  // throws for a mode that does not exist.
  const auto set_mode = [this, modes](uint32_t number) {
    store(state_ + 4, number);
    fw_.put_word(state_ + 8, fw_.place(mode_information(modes.at(number))));
    return efi::success;
  };
  // The firmware starts in mode 0, so the list of modes must not be empty.
  set_mode(0);
  fw.define_method(protocol, {0x08, 0x04}, "SetMode", set_mode);
  fw.define_method(protocol, {0, 0}, "QueryMode",
                   [this, modes](uint32_t number, uint64_t size, uint64_t result) {
                     const std::string information = mode_information(modes.at(number));
                     fw_.put_word(size, information.size());
                     // The caller owns this copy and has to free it, unlike the information that
                     // SetMode places.
                     fw_.put_word(result, fw_.place_pool(information));
                     return efi::success;
                   });
}

void display::mark_as_console() {
  // The protocol has no members; its presence on the handle is the whole message.
  fw_.add_protocol(handle_, "d3b36f2c-d551-11d4-9a46-0090273fc14d", 0);
}

void display::add_edid(bool active, const std::string& bytes) {
  const uint64_t protocol = fw_.add_protocol(
      handle_,
      active ? "bd8c1056-9f36-44ec-92a8-a6337f817986" : "1c0c34f6-d380-41fa-a049-8ad06c1a66aa",
      0x10);
  store<uint32_t>(protocol, bytes.size());
  fw_.put_word(fw_.member(protocol, {0x08, 0x04}), fw_.place(bytes));
}

// `handle` must be initialized before `protocol_`, which is installed on it. The order of the
// members in the class ensures that.
pci_function::pci_function(firmware& fw, uint8_t bus, uint16_t class_word, uint16_t command)
    : handle(fw.add_handle()),
      config{{0, vendor}, {2, 0x1000 + bus}, {4, command}, {0xa, class_word}},
      fw_(fw),
      protocol_(fw.add_protocol(handle, "4cf5b200-68b8-4ca5-9eec-b23e3f50029a", 0xa0)) {
  const auto access = [this](bool write) {
    return [this, write](uint32_t width, uint32_t offset, uint64_t count, uint64_t buffer) {
      // Width 1 stands for 16 bits, so offsets in `config` are those of whole words.
      EXPECT_TRUE(width == 1 && count == 1) << "one 16-bit word";
      // at() throws for a register that is not in `config`, on reads and writes alike, so a test
      // must add any further ones first.
      if (write) config.at(offset) = load<uint16_t>(buffer);
      store(buffer, config.at(offset));
      return efi::success;
    };
  };
  fw.define_method(protocol_, {0x30, 0x18}, "Pci.Read", access(false));
  fw.define_method(protocol_, {0x38, 0x1c}, "Pci.Write", access(true));
  fw.define_method(
      protocol_, {0x70, 0x38}, "GetLocation",
      [&fw, bus](uint64_t segment_at, uint64_t bus_at, uint64_t slot_at, uint64_t function_at) {
        fw.put_word(segment_at, segment);
        fw.put_word(bus_at, bus);
        fw.put_word(slot_at, slot);
        fw.put_word(function_at, function);
        return efi::success;
      });
}

void pci_function::set_rom(const std::string& image, uint64_t size) {
  // The size is independent of the image, so a test can report one that does not match. It has 64
  // bits on both widths, while the image is a pointer. An empty image gives a null pointer with
  // any size.
  store(fw_.member(protocol_, {0x90, 0x48}), size);
  fw_.put_word(fw_.member(protocol_, {0x98, 0x50}), image.empty() ? 0 : fw_.place(image));
}

apple_properties::apple_properties(firmware& fw, uint32_t version) {
  const uint64_t protocol = new_protocol(fw, "91bd12fe-f6c3-44fb-a5b7-5122ab303ae0", 0x28);
  // On 32-bit firmware the version takes 4 bytes and the ones follow at once, so reading it as 64
  // bits gives a wrong number.
  put_bytes(protocol, le(version, fw.word_size()) + le(~0, 4));
  fw.define_method(protocol, {0x20, 0x10}, "GetProperties", [this](uint64_t buffer, uint64_t size) {
    // The size has 32 bits on both widths, so deliver(), which handles a word, does not fit. It is
    // read before the real size replaces it. A null buffer is refused even for an empty blob.
    const auto room = load<uint32_t>(size);
    store<uint32_t>(size, blob.size());
    if (!buffer || room < blob.size()) return efi::buffer_too_small;
    put_bytes(buffer, blob);
    return efi::success;
  });
}

apple_set_os::apple_set_os(firmware& fw, uint64_t version) {
  const uint64_t protocol = new_protocol(fw, "c5c5da95-7d5c-45e6-b2f1-3fd52bb10077", 0x18);
  store(protocol, version);
  // Both setters append to the same list, so `told` also shows their order. They are made with
  // define() because they take no "This".
  const auto recorder = [this](std::string what) {
    return [this, what](uint64_t text) {
      told.push_back(what + at<char>(text));
      return efi::success;
    };
  };
  fw.define(protocol, {0x08, 0x08}, "SetOsVersion", recorder("version "));
  fw.define(protocol, {0x10, 0x0c}, "SetOsVendor", recorder("vendor "));
}

// Its two string fields name the strings 1 and 2.
std::string smbios_structure(uint8_t type, const std::vector<std::string>& strings) {
  // The header and fields make up the 8 bytes that the length states; strings are not counted in
  // it.
  std::string data = le(type, 1) + le(8, 1) + le(0x100 + type, 2) + le(1, 1) + le(2, 1) + le(0, 2);
  for (const std::string& text : strings) data += text + '\0';
  // An extra zero ends the list of strings, and an empty list needs two. With "a" and "b" the
  // structure takes 8 + 4 + 1 = 13 bytes.
  return data + le(0, strings.empty() ? 2 : 1);
}

void add_smbios_protocol(firmware& fw, const std::string& system_information) {
  const uint64_t protocol = new_protocol(fw, "03583ff6-cb36-4940-947e-b9b39f4afaf7", 0x28);
  const uint64_t record = fw.place(system_information);
  fw.define_method(
      protocol, {0x18, 0x0c}, "GetNext",
      [&fw, record](uint64_t handle, uint64_t type, uint64_t result, uint64_t producer) {
        // Handle 0xfffe asks for the first match and type 1 for the system information. Every call
        // gets the same record, with no end to the sequence.
        EXPECT_TRUE(load<uint16_t>(handle) == 0xfffe && load<uint8_t>(type) == 1 && !producer);
        fw.put_word(result, record);
        return efi::success;
      });
}

uint64_t add_smbios_table(firmware& fw, const std::string& structures) {
  // The entry point below has 4 bytes for this address and 2 for the size, so the structures must
  // lie under 4 GiB and take less than 64 KiB.
  const uint64_t table = fw.pc.allocate(structures.size());
  put_bytes(table, structures);
  std::string entry = "_SM_" + le(0, 1) + le(0x1f, 1) + le(0x0802, 8) + le(0, 2) + "_DMI_" +
                      le(0, 1) + le(structures.size(), 2) + le(table, 4) + le(0, 3);
  // The inner checksum covers the part from "_DMI_" on, and the outer one the whole entry,
  // including the inner checksum. Computing them the other way round would leave the outer one
  // wrong.
  entry[0x15] = checksum(entry.substr(0x10));
  entry[0x04] = checksum(entry);
  const uint64_t address = fw.place(entry);
  fw.install_table("eb9d2d31-2d88-11d3-9a16-0090273fc14d", address);
  return address;
}

}  // namespace boot::sim
