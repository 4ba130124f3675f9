/*
 * Turns the option's text into a single request that efi_video_option hands out. Tokens are parsed
 * from left to right, and each well-formed one replaces current_request as a whole, so nothing is
 * merged between tokens or between calls.
 */
#include "firmware/video_request.h"

#include "core/char_class.h"
#include "core/numbers.h"
#include "core/text.h"
#include "firmware/uefi/graphics.h"

namespace boot {
namespace {

// Zeroed at the start, so its kind is none until a token is accepted.
efi_video_request current_request;

template <typename Number>
bool consume_decimal(const char*& text, Number& number) {
  if (!is_digit(*text)) return false;
  number = static_cast<Number>(parse_u64(text, &text, 10));
  return true;
}

// A failure can leave the width set, but the kind stays none and the request is ignored.
bool consume_resolution(const char*& text, efi_video_request& request) {
  if (!consume_decimal(text, request.width) || !consume_prefix(text, "x") ||
      !consume_decimal(text, request.height)) {
    return false;
  }
  // Set explicitly, because the zeroed field would not mean any format.
  request.pixel_format = efi_video_request::any_pixel_format;
  if (consume_prefix(text, "-rgb")) {
    request.pixel_format = static_cast<int32_t>(efi_pixel_format::rgb);
  } else if (consume_prefix(text, "-bgr")) {
    request.pixel_format = static_cast<int32_t>(efi_pixel_format::bgr);
  } else if (consume_prefix(text, "-")) {
    // Tried after the two names, as it would take their hyphen too. "800x600-32" ends here with a
    // depth of 32.
    return consume_decimal(text, request.depth);
  }
  return true;
}

// A malformed token asks for nothing.
efi_video_request parse_token(const char* text) {
  efi_video_request request{};
  if (consume_prefix(text, "mode=")) {
    request.kind = video_choice::mode_number;
    request.mode = low_half(parse_u64(text, &text, automatic_base));
  } else if (consume_prefix(text, "auto")) {
    request.kind = video_choice::largest;
  } else if (consume_prefix(text, "list")) {
    request.kind = video_choice::list;
  } else if (consume_resolution(text, request)) {
    request.kind = video_choice::resolution;
  }
  // Text left over spoils the whole token: "800x600-rgbx" asks for nothing.
  return *text == ',' || *text == '\0' ? request : efi_video_request{};
}

}  // namespace

const efi_video_request& efi_video_option() { return current_request; }

void efi_video_option_parse(const char* text) {
  while (text) {
    consume_prefix(text, ",");
    const efi_video_request request = parse_token(text);
    if (request.kind != video_choice::none) current_request = request;
    text = strchr(text, ',');
  }
}

}  // namespace boot
