#include "firmware/load_options.h"

#include "core/char_class.h"
#include "core/format.h"
#include "core/load_header.h"
#include "firmware/console.h"
#include "firmware/measurement.h"

namespace boot {
namespace {

memory_region raw_load_options(const efi_loaded_image_protocol* image) {
  const void* options = efi_get(image, &efi_loaded_image_protocol::load_options);
  if (!options) return {};
  return {address_of(options), efi_get(image, &efi_loaded_image_protocol::load_options_size)};
}

// Takes `size` bytes off the front and returns them as a T, or null when there are fewer.
template <typename T>
const T* take(memory_region& rest, uint64_t size = sizeof(T)) {
  if (size > rest.size) return nullptr;
  const T* taken = at<const T>(rest.start);
  rest = {rest.start + size, rest.size - size};
  return taken;
}

bool skip_description(memory_region& rest) {
  while (const auto* unit = take<utf16_unit>(rest)) {
    if (*unit == u'\0') return true;
  }
  return false;
}

bool skip_device_path(memory_region& rest) {
  while (const auto* node = take<efi_device_path>(rest)) {
    if (node->length < sizeof(*node) || !take<uint8_t>(rest, node->length - sizeof(*node))) break;
    if (node->ends_entire_path()) return true;
  }
  return false;
}

// Steps over everything in front of a well-formed boot option's optional data.
bool skip_to_optional_data(memory_region& rest) {
  constexpr uint32_t known_attributes =
      efi_load_option::active | efi_load_option::hidden | efi_load_option::category;
  const auto* head = take<efi_load_option>(rest);
  if (!head || (head->attributes & ~known_attributes) || !skip_description(rest)) return false;
  const uint64_t path_start = rest.start;
  return skip_device_path(rest) && rest.start - path_start == head->file_path_list_length;
}

// Some firmware passes the whole boot option instead of its optional data.
void efi_load_options_fixup(memory_region& options) {
  memory_region rest = options;
  if (!skip_to_optional_data(rest)) return;
  options = rest.size ? rest : memory_region{};

  static bool warned;
  if (std::exchange(warned, true)) return;
  efi_con_printf(LEVEL_WARNING
                 "WARNING: [Firmware Bug]: LoadOptions is an EFI_LOAD_OPTION descriptor\n");
  efi_con_printf(LEVEL_WARNING "WARNING: [Firmware Bug]: Using OptionalData as a workaround\n");
}

// The UTF-8 length of the text's first line. A line that is too long is cut between two options.
int command_line_length(utf16_text text) {
  using namespace unicode;
  int length = 0;
  int cut_point = 0;
  bool in_quotes = false;

  for (size_t i = 0; i < text.size() && text[i] != u'\0' && text[i] != u'\n'; ++i) {
    char32_t code_point = text[i];
    if (is_high_surrogate(code_point)) {
      if (i + 1 == text.size()) break;
      if (is_low_surrogate(text[i + 1])) code_point = join_surrogates(code_point, text[++i]);
    }
    const bool blank = utf8_length(code_point) == 1 && is_blank(static_cast<char>(code_point));
    if (blank && !in_quotes) cut_point = length;
    if (code_point == '"') in_quotes = !in_quotes;

    length += utf8_length(code_point);
    if (length > int{command_line_length_max}) {
      efi_con_printf(LEVEL_ERROR "ERROR: Command line is too long: truncated to %d bytes\n",
                     cut_point);
      return cut_point;
    }
  }
  return length;
}

}  // namespace

utf16_text efi_load_options_text(const efi_loaded_image_protocol* image) {
  memory_region options = raw_load_options(image);
  efi_load_options_fixup(options);
  return {at<const utf16_unit>(options.start), options.size / sizeof(utf16_unit)};
}

efi_pool<char> efi_load_options_to_cmdline(const efi_loaded_image_protocol* image) {
  if (const memory_region raw = raw_load_options(image); raw.size) {
    efi_tpm_measure_data(raw, measured_event::load_options);
  }

  const utf16_text text = efi_load_options_text(image);
  const int length = command_line_length(text);
  efi_pool<char> line;
  if (!line.allocate(efi_memory_type::loader_data, length + 1).failed()) {
    snprintf(line.get(), length + 1, "%.*ls", length, text.data());
  }
  return line;
}

}  // namespace boot
