#include "firmware/console.h"

#include <bit>

#include "core/format.h"
#include "core/unicode.h"
#include "firmware/system.h"

namespace boot {
namespace {

using namespace unicode;

constexpr char level_marker = '\001';
constexpr char continuation_marker = 'c';
constexpr int32_t no_level = -1;

// Zero until an option sets a level. The state that every entry starts from is zero: a loader may
// enter the image again after a run that set one.
log_level efi_loglevel_option{};

log_level efi_loglevel() {
  return efi_loglevel_option == log_level{} ? log_level::normal : efi_loglevel_option;
}

// Returns the format's level and steps over its marking.
int32_t consume_level(const char*& format) {
  if (format[0] != level_marker) return no_level;
  const char marking = format[1];
  const bool has_level = marking >= '0' && marking <= '7';
  if (has_level || marking == continuation_marker) format += 2;
  return has_level ? marking - '0' : no_level;
}

// A byte that begins no valid sequence stands for the Latin-1 character of its number.
char32_t consume_character(const char*& text) {
  const auto lead = static_cast<uint8_t>(*text++);
  const unsigned length = std::countl_one(lead);
  if (length < 2 || length > 4) return lead;

  char32_t code_point = lead & (0xff >> length);
  for (unsigned i = 0; i < length - 1; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if ((byte & ~continuation_mask) != continuation_tag) return lead;
    code_point = code_point << continuation_bits | (byte & continuation_mask);
  }
  const bool overlong = utf8_length(code_point) != length;
  if (overlong || code_point > last_code_point || is_surrogate(code_point)) return lead;
  text += length - 1;
  return code_point;
}

void efi_con_out_string(const char16_t* text) {
  efi_text_output* console = efi_get(efi_system_table, &efi_system::con_out);
  efi_call(console, &efi_text_output::output_string, text);
}

}  // namespace

void efi_set_loglevel(log_level level) { efi_loglevel_option = level; }

void efi_con_puts(const char* text) {
  char16_t units[128];
  constexpr size_t flush_at = std::size(units) - 2;  // Below it, two units and a terminator fit.
  size_t used = 0;

  while (*text) {
    const char32_t code_point = consume_character(text);
    if (code_point == '\n') units[used++] = u'\r';
    if (code_point < first_supplementary) {
      units[used++] = code_point;
    } else {
      units[used++] = high_surrogate(code_point);
      units[used++] = low_surrogate(code_point);
    }
    if (!*text || used >= flush_at) {
      units[used] = u'\0';
      efi_con_out_string(units);
      used = 0;
    }
  }
}

int efi_con_printf(const char* format, ...) {
  const int32_t level = consume_level(format);
  if (level >= static_cast<int32_t>(efi_loglevel())) return 0;
  if (level != no_level) efi_con_puts("EFI stub: ");

  char text[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = boot::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);

  efi_con_puts(text);
  if (length < int{sizeof(text)}) return length;
  efi_con_puts("[Message truncated]\n");
  return -1;
}

}  // namespace boot
