#include "firmware/option_files.h"

#include "core/memory.h"
#include "firmware/console.h"
#include "firmware/file.h"
#include "firmware/load_options.h"

namespace boot {
namespace {

// Steps behind the next occurrence of the option that anything follows.
bool skip_past(utf16_text& text, std::span<const char16_t> option) {
  for (; text.size() > option.size(); text = text.subspan(1)) {
    if (!mem_differs(text.data(), option.data(), option.size_bytes())) {
      text = text.subspan(option.size());
      return true;
    }
  }
  return false;
}

file_name consume_file_name(utf16_text& text) {
  while (!text.empty() && (text[0] == u'/' || text[0] == u'\\')) text = text.subspan(1);

  file_name name{};
  for (size_t length = 0; length < file_name::max_length && !text.empty(); ++length) {
    const char16_t unit = text[0];
    text = text.subspan(1);
    if (unit == u'\0' || unit == u'\n' || unit == u' ') break;
    name.units[length] = unit;
  }
  return name;
}

efi_status allocate_within(address_limits limits, uint64_t size, efi_pages& pages) {
  if (limits.soft < limits.hard) {
    const efi_status status = efi_pages_alloc_below(size, pages, limits.soft);
    if (status != efi_status::out_of_resources) return status;
  }
  return efi_pages_alloc_below(size, pages, limits.hard);
}

efi_status grow(file_contents& contents, uint64_t new_size, address_limits limits) {
  if (divide_up(new_size, page_size) <= divide_up(contents.size, page_size)) {
    return efi_status::success;
  }
  efi_pages larger;
  if (auto status = allocate_within(limits, new_size, larger); status.failed()) return status;
  memcpy(at(larger.address()), at(contents.pages.address()), contents.size);
  contents.pages = std::move(larger);
  return efi_status::success;
}

// A file system may report any size. More than the address space holds cannot be allocated.
efi_status make_room(file_contents& contents, uint64_t added, address_limits limits) {
  uint64_t new_size = 0;
  const efi_status status = __builtin_add_overflow(contents.size, added, &new_size)
                                ? efi_status::out_of_resources
                                : grow(contents, new_size, limits);
  if (status.failed()) efi_con_printf(LEVEL_ERROR "ERROR: Failed to allocate memory for files\n");
  return status;
}

efi_status append_file(file_contents& contents, file_name name,
                       const efi_loaded_image_protocol* image, address_limits limits) {
  efi_open_file root, file;
  uint64_t size = 0;
  if (auto status = root.open_volume_of(name, image); status.failed()) return status;
  if (auto status = file.open(root, name); status.failed()) return status;
  if (auto status = file.get_size(size); status.failed()) return status;
  if (auto status = make_room(contents, size, limits); status.failed()) {
    return status;
  }
  if (auto status = file.read({contents.region().end(), size}); status.failed()) return status;
  contents.size += size;
  return efi_status::success;
}

}  // namespace

efi_status efi_load_option_files(const efi_loaded_image_protocol* image,
                                 std::span<const char16_t> option, address_limits limits,
                                 file_contents& contents) {
  file_contents loaded;
  for (utf16_text text = efi_load_options_text(image); skip_past(text, option);) {
    const efi_status status = append_file(loaded, consume_file_name(text), image, limits);
    if (status.failed()) return status;
  }
  contents = std::move(loaded);
  return contents.size ? efi_status::success : efi_status::not_ready;
}

}  // namespace boot
