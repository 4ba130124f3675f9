#include "firmware/options.h"

#include "core/load_header.h"
#include "core/memory.h"
#include "core/params.h"
#include "core/soft_reserve.h"
#include "firmware/allocation.h"
#include "firmware/console.h"
#include "firmware/video_request.h"

namespace boot {
namespace {

stub_options options;

// These count whatever value they carry.
void apply_word(const param& item) {
  if (item.is("nokaslr")) options.efi_nokaslr = true;
  if (item.is("quiet")) efi_set_loglevel(log_level::quiet);
  if (item.is("noinitrd")) options.efi_noinitrd = true;
  if (item.is("no5lvl")) options.efi_no5lvl = true;
}

void apply_mem_encrypt(const char* list) {
  if (list_has_item(list, "on")) {
    options.efi_mem_encrypt = 1;
  } else if (list_has_item(list, "off")) {
    options.efi_mem_encrypt = -1;
  }
}

void apply_efi(const char* list) {
  options.efi_nochunk = list_has_item(list, "nochunk");
  soft_reserve_set_off(list_has_item(list, "nosoftreserve"));
  if (list_has_item(list, "disable_early_pci_dma")) options.efi_disable_pci_dma = true;
  if (list_has_item(list, "no_disable_early_pci_dma")) options.efi_disable_pci_dma = false;
  if (list_has_item(list, "debug")) efi_set_loglevel(log_level::debug);
}

void apply_value(param item) {
  if (item.is("mem_encrypt")) apply_mem_encrypt(item.value);
  if (item.is("efi")) apply_efi(item.value);
  if (item.is("video") && consume_prefix(item.value, "efifb:")) efi_video_option_parse(item.value);
}

}  // namespace

const stub_options& efi_options() { return options; }

efi_status efi_parse_cmdline_options(const char* command_line) {
  if (!command_line) return efi_status::success;

  // The items are cut out of a copy: the kernel gets the line whole.
  const size_t length = strnlen(command_line, command_line_length_max);
  efi_pool<char> copy;
  if (auto status = copy.allocate(efi_memory_type::loader_data, length + 1); status.failed()) {
    return status;
  }
  memcpy(copy.get(), command_line, length);
  copy.get()[length] = '\0';

  for (const param& item : params(copy.get())) {
    apply_word(item);
    if (item.value) apply_value(item);
  }
  return efi_status::success;
}

}  // namespace boot
