#include "core/format.h"

#include <algorithm>

#include "core/address.h"
#include "core/char_class.h"
#include "core/digits.h"
#include "core/text.h"
#include "core/unicode.h"

namespace boot {
namespace {

// Counts every character and stores those that fit.
class output {
 public:
  output(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

  void put(char character) {
    if (position_ < size_) buffer_[position_] = character;
    ++position_;
  }

  void put(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) put(text[i]);
  }

  void repeat(char character, int64_t count) {
    for (; count > 0; --count) put(character);
  }

  void put_utf8(char32_t code_point) {
    using namespace unicode;
    const unsigned length = utf8_length(code_point);
    if (length == 1) return put(static_cast<char>(code_point));
    if (position_ + length >= size_) {  // Better to end the text than to split a character.
      put('\0');
      position_ += length - 1;
      return;
    }
    unsigned shift = continuation_bits * (length - 1);
    const unsigned leading_ones = 0xff00 >> length;
    put(static_cast<char>(leading_ones | code_point >> shift));
    while (shift) {
      shift -= continuation_bits;
      put(static_cast<char>(continuation_tag | (code_point >> shift & continuation_mask)));
    }
  }

  int finish() {
    if (size_) buffer_[std::min(position_, size_ - 1)] = '\0';
    return static_cast<int>(position_);
  }

 private:
  char* buffer_;
  size_t size_;
  size_t position_ = 0;
};

enum class qualifier { none, hh, h, l, ll };

// What stands between the "%" and the conversion character.
struct field {
  bool left_justify = false;
  bool plus_sign = false;
  bool blank_sign = false;
  bool alternate = false;
  bool zero_pad = false;
  int64_t width = 0;
  int64_t precision = -1;
  qualifier size = qualifier::none;

  bool has_precision() const { return precision >= 0; }
  size_t text_limit() const { return has_precision() ? precision : INT32_MAX; }
};

// Visits the characters of a UTF-16 text whose UTF-8 fits `limit` bytes. The text need not be
// terminated, so no unit is read unless there is room for what it could begin.
template <typename Visit>
void for_each_character(const utf16_unit* text, size_t limit, Visit visit) {
  using namespace unicode;
  while (limit && *text) {
    char32_t code_point = *text++;
    if (is_high_surrogate(code_point)) {
      if (limit < utf8_length(first_supplementary)) return;
      if (is_low_surrogate(*text)) code_point = join_surrogates(code_point, *text++);
    }
    if (is_surrogate(code_point)) code_point = replacement_character;
    if (limit < utf8_length(code_point)) return;
    limit -= utf8_length(code_point);
    visit(code_point);
  }
}

class formatter {
 public:
  formatter(output& out, const char* format, va_list& arguments)
      : out_(out), format_(format), arguments_(arguments) {}

  void run() {
    while (*format_) {
      if (*format_ != '%') {
        out_.put(*format_++);
      } else if (consume_prefix(format_, "%%")) {
        out_.put('%');
      } else {
        ++format_;
        read_field();
        if (!convert(*format_++)) return;
      }
    }
  }

 private:
  void read_field() {
    field_ = {};
    while (read_flag()) ++format_;

    field_.width = fmt_field_number();
    if (field_.width < 0) {
      field_.left_justify = true;
      field_.width = -field_.width;
    }
    if (consume_prefix(format_, ".")) field_.precision = fmt_field_number();
    if (field_.left_justify || field_.has_precision()) field_.zero_pad = false;

    if (consume_prefix(format_, "h")) {
      field_.size = consume_prefix(format_, "h") ? qualifier::hh : qualifier::h;
    } else if (consume_prefix(format_, "l")) {
      field_.size = consume_prefix(format_, "l") ? qualifier::ll : qualifier::l;
    }
  }

  bool read_flag() {
    switch (*format_) {
      case '-': field_.left_justify = true; break;
      case '+': field_.plus_sign = true; break;
      case ' ': field_.blank_sign = true; break;
      case '#': field_.alternate = true; break;
      case '0': field_.zero_pad = true; break;
      default: return false;
    }
    return true;
  }

  int32_t fmt_field_number() {
    if (consume_prefix(format_, "*")) return va_arg(arguments_, int);
    uint32_t value = 0;
    while (is_digit(*format_)) value = value * 10 + (*format_++ - '0');
    return static_cast<int32_t>(value);
  }

  bool convert(char conversion) {
    switch (conversion) {
      case 'c': put_character(va_arg(arguments_, int)); break;
      case 's': put_string(va_arg(arguments_, const void*)); break;
      case 'd':
      case 'i': put_signed(signed_argument()); break;
      case 'u': put_number("", digit_text(unsigned_argument(), 10)); break;
      case 'o': put_octal(unsigned_argument()); break;
      case 'x': put_hexadecimal(unsigned_argument(), false); break;
      case 'X': put_hexadecimal(unsigned_argument(), true); break;
      case 'p': put_pointer(va_arg(arguments_, const void*)); break;
      default: return false;
    }
    return true;
  }

  int64_t signed_argument() {
    switch (field_.size) {
      case qualifier::hh: return static_cast<int8_t>(va_arg(arguments_, int));
      case qualifier::h: return static_cast<int16_t>(va_arg(arguments_, int));
      case qualifier::none: return va_arg(arguments_, int);
      default: return va_arg(arguments_, int64_t);
    }
  }

  uint64_t unsigned_argument() {
    switch (field_.size) {
      case qualifier::hh: return static_cast<uint8_t>(signed_argument());
      case qualifier::h: return static_cast<uint16_t>(signed_argument());
      case qualifier::none: return static_cast<uint32_t>(signed_argument());
      default: return signed_argument();
    }
  }

  void put_signed(int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    if (value < 0) return put_number("-", digit_text(-bits, 10));
    put_number(field_.plus_sign ? "+" : field_.blank_sign ? " " : "", digit_text(bits, 10));
  }

  void put_octal(uint64_t value) {
    digit_text digits(value, 8);
    if (field_.alternate) digits.pad_with_zeros(digits.size() + 1);
    put_number("", digits);
  }

  void put_hexadecimal(uint64_t value, bool upper_case) {
    digit_text digits(value, 16);
    if (upper_case) digits.make_upper_case();
    const bool prefixed = field_.alternate && digit_count(digits) > 0;
    put_number(!prefixed ? "" : upper_case ? "0X" : "0x", digits);
  }

  void put_pointer(const void* pointer) {
    if (!field_.has_precision()) field_.precision = 2 * sizeof(pointer);
    put_hexadecimal(address_of(pointer), false);
  }

  int64_t digit_count(const digit_text& digits) const {
    return std::max<int64_t>(digits.size(), field_.has_precision() ? field_.precision : 1);
  }

  void put_number(const char* prefix, const digit_text& digits) {
    const int64_t prefix_length = strlen(prefix);
    int64_t count = digit_count(digits);
    if (field_.zero_pad) count = std::max(count, field_.width - prefix_length);
    justify(prefix_length + count, [&] {
      out_.put(prefix, prefix_length);
      out_.repeat('0', count - digits.size());
      out_.put(digits.c_str(), digits.size());
    });
  }

  void put_character(int character) {
    if (field_.size == qualifier::l) {
      const utf16_unit text[] = {{static_cast<char16_t>(character)}, {u'\0'}};
      return put_utf16(text, INT32_MAX);
    }
    justify(1, [&] { out_.put(static_cast<char>(character)); });
  }

  void put_string(const void* text) {
    const size_t limit = field_.text_limit();
    if (!text) return put_bytes(limit >= strlen("(null)") ? "(null)" : "", limit);
    if (field_.size == qualifier::l) return put_utf16(static_cast<const utf16_unit*>(text), limit);
    put_bytes(static_cast<const char*>(text), limit);
  }

  void put_bytes(const char* text, size_t limit) {
    const size_t length = strnlen(text, limit);
    justify(length, [&] { out_.put(text, length); });
  }

  void put_utf16(const utf16_unit* text, size_t limit) {
    size_t length = 0;
    for_each_character(text, limit, [&](char32_t c) { length += unicode::utf8_length(c); });
    justify(length,
            [&] { for_each_character(text, limit, [&](char32_t c) { out_.put_utf8(c); }); });
  }

  template <typename Write>
  void justify(int64_t length, Write write) {
    if (!field_.left_justify) out_.repeat(' ', field_.width - length);
    write();
    if (field_.left_justify) out_.repeat(' ', field_.width - length);
  }

  output& out_;
  const char* format_;
  va_list& arguments_;
  field field_;
};

}  // namespace

int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
  output out(buffer, size);
  va_list own_arguments;
  va_copy(own_arguments, arguments);
  formatter(out, format, own_arguments).run();
  va_end(own_arguments);
  return out.finish();
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = boot::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

}  // namespace boot
