// The console, the load options and the stub's own options.

#include "core/soft_reserve.h"
#include "firmware/console.h"
#include "firmware/load_options.h"
#include "firmware/options.h"
#include "firmware/widths.h"

namespace boot::sim {
namespace {

using pieces = std::vector<std::u16string>;

ON_BOTH_WIDTHS(console);

TEST_P(console, filters_prefixes_and_cuts_messages) {
  const struct {
    log_level level;
    std::string format;
    int result;
    std::string shown;
  } cases[] = {
      {log_level::normal, LEVEL_WARNING "n=%d\n", 4, "EFI stub: n=7\n"},
      {log_level::normal, "\0015x", 0, ""},
      {log_level::quiet, LEVEL_ERROR "x", 0, ""},
      {log_level::quiet, "\0012x", 1, "EFI stub: x"},
      {log_level::debug, LEVEL_DEBUG "x", 1, "EFI stub: x"},
      {log_level::quiet, "\001cx", 1, "x"},
      {log_level::quiet, "\0019x", 3, "\0019x"},
      {log_level::quiet, std::string(255, 'x'), 255, std::string(255, 'x')},
      {log_level::quiet, std::string(256, 'x'), -1,
       std::string(255, 'x') + "[Message truncated]\n"},
  };
  for (const auto& test : cases) {
    firmware fw(GetParam());
    efi_set_loglevel(test.level);
    fw.run([&] { EXPECT_EQ(efi_con_printf(test.format.c_str(), 7), test.result); });
    EXPECT_EQ(fw.console(), test.shown);
  }
}

TEST_P(console, converts_to_utf16_in_pieces) {
  const std::pair<std::string, pieces> cases[] = {
      {"", {}},
      {"a\n\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {u"a\r\n\u00e9\u20ac\U0001f600"}},
      {"\xe9 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82",
       {u"\xe9 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82"}},
      {std::string(300, 'x'),
       {std::u16string(126, 'x'), std::u16string(126, 'x'), std::u16string(48, 'x')}},
      {std::string(125, 'x') + "\ny", {std::u16string(125, 'x') + u"\r\n", u"y"}},
  };
  for (const auto& test : cases) {
    firmware fw(GetParam());
    fw.run([&] { efi_con_puts(test.first.c_str()); });
    EXPECT_EQ(fw.output, test.second);
  }
}

ON_BOTH_WIDTHS(load_options);

std::string converted(firmware& fw) {
  std::string line;
  fw.run([&] {
    const auto pool = efi_load_options_to_cmdline(at<efi_loaded_image_protocol>(fw.loaded_image));
    line = pool.get();
    EXPECT_EQ(fw.pools.at(address_of(pool.get())).size, line.size() + 1);
  });
  return line;
}

std::string boot_option(uint32_t attributes, const std::string& path, int length_error = 0) {
  return le(attributes, 4) + le(path.size() + length_error, 2) + utf16(u"Name") + le(0, 2) + path;
}

// None of these is terminated, and the sanitizer guards what follows.
TEST_P(load_options, become_the_command_line) {
  const auto letters = [](size_t count) { return utf16(std::u16string(count, 'x')); };
  const auto cut_at = [](int length) {
    return lines{"ERROR: Command line is too long: truncated to " + std::to_string(length) +
                 " bytes"};
  };
  const lines warnings{"WARNING: [Firmware Bug]: LoadOptions is an EFI_LOAD_OPTION descriptor",
                       "WARNING: [Firmware Bug]: Using OptionalData as a workaround"};
  const std::string path = file_node(u"k") + path_node(0x7f, 1) + end_node(),
                    quiet = utf16(u"quiet");
  const struct {
    std::string options, line;
    lines messages = {};
  } cases[] = {
      {"", ""},
      {quiet + "!", "quiet"},
      {utf16(u"quiet\nmore"), "quiet"},
      {quiet + le(0, 2) + quiet, "quiet"},
      {utf16(u"\u00e9\u20ac\U0001f600"), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {utf16(u"\xdc00-\xd800-\xd800"), "\xef\xbf\xbd-\xef\xbf\xbd-"},
      {letters(2047), std::string(2047, 'x')},
      {letters(2048), "", cut_at(0)},
      {letters(2047) + utf16(u" y"), std::string(2047, 'x'), cut_at(2047)},
      {utf16(u"a\tb=\"c d\"\u00a0") + letters(3000), "a", cut_at(1)},
      {boot_option(0x1f09, path) + quiet, "quiet", warnings},
      {boot_option(1, path_node(0xff, 0xff)), "", warnings},
      // A malformed boot option is a text, which the attributes' upper half ends.
      {boot_option(3, path) + quiet, "\3"},
      {boot_option(1, path, 2) + quiet, "\1"},
      {boot_option(1, file_node(u"k")), "\1"},
      {boot_option(1, le(0x0404, 4) + end_node()), "\1"},
      {boot_option(1, le(0x0005ff7f, 4)), "\1"},
      {boot_option(1, "").substr(0, 15), "\1"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    firmware fw(GetParam());
    fw.set_load_options(test.options);
    EXPECT_EQ(converted(fw), test.line);
    EXPECT_EQ(fw.messages(), test.messages);
  }
}

TEST_P(load_options, that_are_null_are_neither_read_nor_measured_whatever_their_size) {
  firmware fw(GetParam());
  measurement tpm(fw, measurement::tpm);
  store<uint32_t>(fw.member(fw.loaded_image, {0x30, 0x18}), 100);
  ASSERT_EQ(fw.start(), outcome::entered_kernel);
  EXPECT_EQ(command_line_of(fw.kernel_record()), "");
  EXPECT_TRUE(tpm.events.empty());
}

TEST_P(load_options, in_a_boot_option_are_measured_raw_name_files_and_warn_once) {
  firmware fw(GetParam());
  measurement tpm(fw, measurement::tpm);
  volume disk(fw, fw.boot_device);
  disk.files[u"file"] = "contents";
  const std::string raw = boot_option(1, end_node()) + utf16(u"initrd=file");
  fw.set_load_options(raw);
  ASSERT_EQ(fw.start(), outcome::entered_kernel);
  EXPECT_EQ(tpm.events.at(0).data, raw);
  EXPECT_EQ(initrd_of(fw.kernel_record()), "contents");
  EXPECT_EQ(fw.messages().size(), 2);
}

// The settings that differ from their initial values.
std::string settings(const firmware& fw) {
  const stub_options& options = efi_options();
  std::string text;
  for (const auto& [set, name] : {std::pair{options.efi_nokaslr, "nokaslr "},
                                  {options.efi_noinitrd, "noinitrd "},
                                  {options.efi_no5lvl, "no5lvl "},
                                  {options.efi_nochunk, "nochunk "},
                                  {options.efi_disable_pci_dma, "no-dma "},
                                  {options.efi_mem_encrypt > 0, "encrypt "},
                                  {options.efi_mem_encrypt < 0, "plain "},
                                  {!soft_reserve_honoured(), "nosoftreserve "},
                                  {fw.messages().empty(), "quiet "},
                                  {fw.messages().size() == 2, "debug "}}) {
    if (set) text += name;
  }
  return text;
}

ON_BOTH_WIDTHS(options);

TEST_P(options, set_the_flags) {
  const std::pair<std::string, std::string> cases[] = {
      {"  nokaslr noinitrd=0\t\"no5lvl\" quiet=0", "nokaslr noinitrd no5lvl quiet "},
      {"nokaslrx NOKASLR efi mem_encrypt video x=\"a quiet\"", ""},
      {"quiet efi=debug", "debug "},
      {"efi=debug quiet", "quiet "},
      {"efi=nosoftreserve,nochunk,disable_early_pci_dma", "nochunk no-dma nosoftreserve "},
      {"efi=nosoftreserve,nochunk,disable_early_pci_dma efi=nochunks,xnochunk", "no-dma "},
      {"efi=no_disable_early_pci_dma,disable_early_pci_dma", ""},
      {"mem_encrypt=off,on", "encrypt "},
      {"mem_encrypt=on mem_encrypt=off mem_encrypt=maybe", "plain "},
      {"--=1 no5lvl -- nokaslr", "no5lvl "},
      {std::string(2041, ' ') + "no5lvl nokaslr", "no5lvl "},
  };
  for (const auto& test : cases) {
    firmware fw(GetParam());
    fw.run([&] {
      EXPECT_FALSE(efi_parse_cmdline_options(test.first.c_str()).failed());
      efi_con_printf(LEVEL_ERROR "error\n");
      efi_con_printf(LEVEL_DEBUG "debug\n");
    });
    EXPECT_EQ(settings(fw), test.second) << test.first;
    EXPECT_TRUE(fw.pools.empty());
  }
}

}  // namespace
}  // namespace boot::sim
