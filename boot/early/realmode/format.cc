#include "early/realmode/format.h"

#include "early/realmode/text.h"

namespace boot::realmode {
namespace {

constexpr int32_t not_given = -1;

// What stands between the percent sign and the conversion character.
struct field {
  bool left = false;
  bool zero_padded = false;
  bool base_prefix = false;
  bool plus = false;
  bool space = false;
  bool half_size = false;
  int32_t width = not_given;
  int32_t precision = not_given;
};

class formatter {
 public:
  formatter(span<char> buffer, va_list arguments) : buffer_(buffer) {
    va_copy(arguments_, arguments);
  }
  formatter(const formatter&) = delete;
  ~formatter() { va_end(arguments_); }

  int run(const char* format) {
    while (*format) {
      if (*format != '%') {
        put(*format++);
        continue;
      }
      take_field(++format);
      convert(*format);
      if (*format) ++format;
    }
    buffer_.data[length_] = '\0';
    return length_;
  }

 private:
  void put(char character, int32_t count = 1) {
    for (; count > 0 && length_ + 1 < buffer_.size; --count) buffer_.data[length_++] = character;
  }

  bool set_flag(char flag) {
    switch (flag) {
      case '-': return field_.left = true;
      case '0': return field_.zero_padded = true;
      case '#': return field_.base_prefix = true;
      case '+': return field_.plus = true;
      case ' ': return field_.space = true;
      default: return false;
    }
  }

  // Nothing wider than the buffer makes a difference, and the limit keeps the sums small.
  int32_t take_count(const char*& format) {
    constexpr int32_t limit = 0xffff;
    if (take_prefix(format, "*")) return max(-limit, min(va_arg(arguments_, int32_t), limit));
    return min<uint32_t>(take_number(format, 10), limit);
  }

  void take_field(const char*& format) {
    field_ = {};
    while (set_flag(*format)) ++format;
    if (*format == '*' || is_digit(*format)) {
      const int32_t width = take_count(format);
      field_.left |= width < 0;
      field_.width = max(width, -width);
    }
    if (take_prefix(format, ".")) field_.precision = max(take_count(format), 0);
    field_.half_size = *format == 'h';
    if (*format == 'h' || *format == 'l' || *format == 'L') ++format;
  }

  void convert(char conversion) {
    switch (conversion) {
      case 'c': return put_character(va_arg(arguments_, int));
      case 's': return put_string(va_arg(arguments_, const char*));
      case 'p': return put_pointer(va_arg(arguments_, void*));
      case 'n': return store_length(va_arg(arguments_, void*));
      case 'd':
      case 'i': return put_signed(va_arg(arguments_, int32_t));
      case 'o':
      case 'u':
      case 'x':
      case 'X': return put_unsigned(va_arg(arguments_, uint32_t), conversion);
      default:
        put('%');
        if (conversion && conversion != '%') put(conversion);
    }
  }

  void put_padded(const char* text, int32_t length) {
    if (!field_.left) put(' ', field_.width - length);
    for (int32_t i = 0; i < length; ++i) put(text[i]);
    if (field_.left) put(' ', field_.width - length);
  }

  void put_character(char character) { put_padded(&character, 1); }

  void put_string(const char* text) {
    int32_t length = 0;
    while (length != field_.precision && text[length]) ++length;
    put_padded(text, length);
  }

  void put_pointer(const void* pointer) {
    if (field_.width == not_given) {
      field_.width = 8;
      field_.zero_padded = true;
    }
    put_unsigned(reinterpret_cast<uintptr_t>(pointer), 'X');
  }

  void store_length(void* place) const {
    if (field_.half_size) {
      *static_cast<int16_t*>(place) = length_;
    } else {
      *static_cast<int32_t*>(place) = length_;
    }
  }

  void put_signed(int32_t value) {
    if (field_.half_size) value = static_cast<int16_t>(value);
    if (value < 0) return put_number("-", 0u - value, 10, 'A');
    put_number(field_.plus ? "+" : field_.space ? " " : "", value, 10, 'A');
  }

  void put_unsigned(uint32_t value, char conversion) {
    if (field_.half_size) value = static_cast<uint16_t>(value);
    const bool prefix = field_.base_prefix;
    switch (conversion) {
      case 'o': return put_number(prefix ? "0" : "", value, 8, 'A');
      case 'x': return put_number(prefix ? "0x" : "", value, 16, 'a');
      case 'X': return put_number(prefix ? "0X" : "", value, 16, 'A');
      default: return put_number("", value, 10, 'A');
    }
  }

  void put_number(const char* prefix, uint32_t value, uint32_t base, char digit_ten) {
    char digits[11];  // 32 bits in octal, last digit first.
    int32_t count = 0;
    do {
      const uint32_t digit = value % base;
      digits[count++] = digit < 10 ? '0' + digit : digit_ten + (digit - 10);
      value /= base;
    } while (value);

    int32_t padding = field_.width - max(count, field_.precision);
    for (const char* character = prefix; *character; ++character) --padding;

    if (!field_.left && !field_.zero_padded) put(' ', padding);
    while (*prefix) put(*prefix++);
    if (!field_.left && field_.zero_padded) put('0', padding);
    put('0', field_.precision - count);
    while (count) put(digits[--count]);
    if (field_.left) put(' ', padding);
  }

  span<char> buffer_;
  uint32_t length_ = 0;
  va_list arguments_;
  field field_;
};

}  // namespace

int realmode_vsprintf(span<char> buffer, const char* format, va_list arguments) {
  return formatter(buffer, arguments).run(format);
}

int realmode_sprintf(span<char> buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = realmode_vsprintf(buffer, format, arguments);
  va_end(arguments);
  return length;
}

}  // namespace boot::realmode
