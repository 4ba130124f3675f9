/*
 * Loads an initrd on simulated firmware and checks the bytes in memory, the status and the
 * messages. A bench carries two volumes and a converter for device paths. Its fetch runs the
 * loading once and checks, after success and failure alike, that only the initrd and its table
 * remain. Tests therefore change files, claimed sizes, failures or an offered initrd before they
 * call fetch, and afterwards look at loaded(), the pages and the call counts.
 */
#include "firmware/initrd.h"

#include "firmware/options.h"
#include "firmware/widths.h"

namespace boot::sim {
namespace {

// The sizes are chosen around page ends. 5000 bytes take two pages, and 3000 more make 8000, which
// still fits into 8192. Another 193 make 8193, one byte too many, and force a second allocation.
// The large file leaves a single byte after two chunks of 1 MiB.
const std::string first(5000, '1'), second(3000, '2'), third(193, '3'), large(2 * mib + 1, 'L');
const std::u16string longest_name(255, 'n');
const std::string second_disk = path_node(4, 1, "second disk");

// Firmware with two volumes, on which only the loading of the initrd runs.
struct bench : firmware {
  explicit bench(int width) : firmware(width) {
    disk.files = {{u"a", first},  {u"b", second},         {u"dir\\c", third},
                  {u"empty", ""}, {longest_name, "long"}, {u"huge", std::string(64 * kib, 'h')}};
    // A name from a device path keeps its leading separator, so "/a" is looked up as "\a". A plain
    // name loses it: "//dir/c" opens "dir\c" on the other volume.
    other.files = {{u"\\a", "other"}, {longest_name, "other long"}};
    converter.paths = {{u"HD(2)/a", second_disk + file_node(u"/a")},
                       {u"HD(2)/long", second_disk + file_node(std::u16string(300, 'n'))},
                       {u"HD(2)/b", second_disk + file_node(u"b")},
                       {u"HD(2)", second_disk}};
  }

  // The options go in twice: as UTF-16 load options of the loaded image, and narrowed for the
  // parser, so they must be plain ASCII. The default limits prefer memory below 2 GiB but allow
  // any address.
  uint64_t fetch(std::u16string_view options, address_limits limits = {0x7fffffff, UINT64_MAX}) {
    set_load_options(utf16(options));
    const std::string line(options.begin(), options.end());
    efi_status status;
    run([&] {
      efi_parse_cmdline_options(line.c_str());
      status = efi_initrd_fetch(at<efi_loaded_image_protocol>(loaded_image), limits, initrd);
    });

    // Nothing stays behind but the initrd and its table.
    EXPECT_TRUE(open_objects.empty());
    // The initrd lies in one run of pages, and its table is the one pool allocation. A failed or
    // empty load must leave neither.
    EXPECT_EQ(pages.size(), initrd.size ? 1 : 0);
    EXPECT_EQ(pools.size(), pages.size());
    EXPECT_EQ(bytes_at(table(tables::initrd), table(tables::initrd) ? 16 : 0),
              initrd.size ? le(initrd.start, 8) + le(initrd.size, 8) : "");
    return status.code();
  }
  std::string loaded() const { return bytes_at(initrd.start, initrd.size); }

  volume disk{*this, boot_device}, other{*this, add_handle(second_disk)};
  path_converter converter{*this};
  memory_region initrd{};
};

ON_BOTH_WIDTHS(initrd);

TEST_P(initrd, joins_the_named_files) {
  // A name is cut at 255 characters and the scan goes on right behind the cut. In the third case
  // the name swallows 255 of 258 n's, and the "initrd=b" after the other three is still found. A
  // match also needs no space before it, as "xinitrd=" shows.
  const struct {
    std::u16string options;
    std::string contents;
    size_t allocations;
  } cases[] = {
      {u"initrd=a initrd=b", first + second, 1},
      {u"initrd=a\ninitrd=empty xinitrd=\\b initrd=//dir/c", first + second + third, 2},
      {u"initrd=" + longest_name + u"nnninitrd=b", "long" + second, 1},
      {u"initrd=HD(2)/a initrd=b", "other" + second, 1},
      {u"initrd=HD(2)/long", "other long", 1},
      {u"initrd=empty", "", 0},
      {u"quiet initrd=", "", 0},
      {u"initrd=a noinitrd", "", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    bench fw(GetParam());
    EXPECT_EQ(fw.fetch(test.options), efi::success);
    EXPECT_EQ(fw.loaded(), test.contents);
    EXPECT_EQ(fw.count("AllocatePages"), test.allocations);
    EXPECT_EQ(fw.console(), "");
  }
}

TEST_P(initrd, falls_back_to_the_images_own_volume) {
  const struct {
    const char16_t* options;
    const char* failing;
    lines messages = {};
  } cases[] = {
      {u"initrd=b", "LocateProtocol"},
      {u"initrd=b", "ConvertTextToDevicePath"},
      {u"initrd=HD(2)/b", "OpenVolume", {"ERROR: Failed to open volume"}},
  };
  for (const auto& test : cases) {
    bench fw(GetParam());
    // Only the first such call fails, so the second volume is out of reach while the image's own
    // still opens.
    fw.fail(test.failing, efi::unsupported, 1);
    EXPECT_EQ(fw.fetch(test.options), efi::success);
    EXPECT_EQ(fw.loaded(), second) << test.failing;
    EXPECT_EQ(fw.messages(), test.messages);
  }
}

TEST_P(initrd, a_failure_releases_everything) {
  // A claimed size of 2^44 + 8 KiB is 2^32 + 2 pages, which would shrink to 2 in a 32-bit count.
  // The other huge size, added to the 5000 bytes of the first file, gives 2^64 + 1000, which would
  // wrap to 1000. Both must be refused, not allocated small. The status is the last hexadecimal
  // digit of the 64-bit code, printed alike on both widths.
  const struct {
    const char16_t* options;
    void (*prepare)(bench& fw);
    const char *message, *status;
  } cases[] = {
      {u"initrd=a initrd=dir/x", [](bench&) {}, "ERROR: Failed to open file: dir\\x", "e"},
      {u"initrd=a initrd=HD(2)", [](bench&) {},
       "WARNING: Unexpected device path node type: (7f, ff)", "1"},
      {u"initrd=a", [](bench& fw) { fw.disk.claimed_sizes[u"a"] = first.size() + 1; },
       "ERROR: Failed to read file", "1"},
      // Sizes that a file system may report. 32-bit firmware cannot even be asked for them.
      {u"initrd=huge", [](bench& fw) { fw.disk.claimed_sizes[u"huge"] = bit(44) + 8 * kib; },
       "ERROR: Failed to allocate memory for files", "9"},
      {u"initrd=a initrd=huge",
       [](bench& fw) { fw.disk.claimed_sizes[u"huge"] = UINT64_MAX - first.size() + 1001; },
       "ERROR: Failed to allocate memory for files", "9"},
      // The buffer has just grown.
      {u"initrd=b initrd=a", [](bench& fw) { fw.fail("Read", efi::device_error, 2); },
       "ERROR: Failed to read file", "7"},
  };
  for (const auto& test : cases) {
    bench fw(GetParam());
    test.prepare(fw);
    EXPECT_NE(fw.fetch(test.options), efi::success);
    EXPECT_EQ(fw.messages(),
              (lines{test.message, std::string("ERROR: Failed to load initrd: 0x800000000000000") +
                                       test.status}));
  }
}

TEST_P(initrd, is_read_in_chunks_unless_told_otherwise) {
  for (const bool whole : {false, true}) {
    bench fw(GetParam());
    fw.disk.files[u"large"] = large;
    fw.fetch(whole ? u"initrd=large efi=nochunk" : u"initrd=large");
    // Compared as a truth value so that a mismatch does not print megabytes.
    EXPECT_TRUE(fw.loaded() == large);
    EXPECT_EQ(fw.disk.largest_read, whole ? large.size() : 1 * mib);
  }
}

TEST_P(initrd, goes_above_the_soft_limit_only_when_there_is_no_room_below) {
  const uint64_t top = GetParam() == 64 ? high_ram + high_ram_size : 512 * mib;
  // One page is needed. A limit of 2 MiB + 100 is rounded down to a page end, 2 MiB. Nothing is
  // free below 1 MiB, so there the highest free page is taken.
  for (const auto& [soft, end] : {std::pair{2 * mib + 100, 2 * mib}, {1 * mib, top}}) {
    bench fw(GetParam());
    fw.fetch(u"initrd=b", {soft, UINT64_MAX});
    EXPECT_EQ(fw.pages.begin()->second.end(), end);
  }
}

TEST_P(initrd, an_offered_one_comes_before_the_files) {
  bench fw(GetParam());
  offered_initrd offer(fw, "offered");
  EXPECT_EQ(fw.fetch(u"initrd=a efi=debug"), efi::success);
  EXPECT_EQ(fw.loaded(), "offered");
  EXPECT_EQ(fw.count("Open"), 0);
  EXPECT_EQ(fw.messages(), lines{"Loaded initrd from QUARN_EFI_INITRD_MEDIA_GUID device path"});
}

TEST_P(initrd, an_offered_one_that_is_empty_is_an_error) {
  // Whichever status the first LoadFile call gives, a size of zero is an error, and file "a" must
  // not be loaded instead.
  for (const uint64_t answer : {efi::success, efi::buffer_too_small}) {
    bench fw(GetParam());
    offered_initrd offer(fw, "");
    fw.fail("LoadFile", answer, 1);
    EXPECT_EQ(fw.fetch(u"initrd=a"), efi::load_error);
    EXPECT_EQ(fw.count("AllocatePages"), 0);
  }
}

TEST_P(initrd, an_offered_one_is_not_passed_over_when_no_pages_are_found) {
  bench fw(GetParam());
  offered_initrd offer(fw, "offered");
  // Only the first allocation fails. Falling back to file "a" would therefore succeed, and the
  // status shows that this did not happen.
  fw.fail("AllocatePages", efi::not_found, 1);
  EXPECT_EQ(fw.fetch(u"initrd=a"), efi::not_found);
}

}  // namespace
}  // namespace boot::sim
