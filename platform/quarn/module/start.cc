// A linked module's parameters, and the call of its entry.

#include "module/text.h"
#include "quarn/error.h"
#include "quarn/loader.h"

namespace quarn {
namespace {

// Hands the words of a command line to a linked module as parameters, then calls its entry.
// module_start cuts off one word at a time, apply_word looks it up in the module's table, and the
// parameter's kind parses the value into its variable. The first refusal ends the start before the
// entry runs, though values stored by earlier words stay.
int parse_int(const char* text, size_t length, void* variable) {
  std::string_view digits(text, length);
  const bool negative = take_prefix(digits, "-");
  if (!negative) take_prefix(digits, "+");
  if (digits.empty()) return error::invalid_argument;

  int64_t value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return error::invalid_argument;
    // Digits are subtracted after a minus, so "-2147483648" reaches INT32_MIN directly.
    value = value * 10 + (negative ? '0' - digit : digit - '0');
    if (value < INT32_MIN || value > INT32_MAX) return error::out_of_range;
  }
  *static_cast<int32_t*>(variable) = static_cast<int32_t>(value);
  return 0;
}

module_refusal apply_word(const module_record& module, std::string_view word) {
  std::string_view rest = word;
  // A word without this module's prefix is skipped, not refused.
  if (!take_prefix(rest, module.name) || !take_prefix(rest, ".")) return {};

  const std::string_view name = take_field(rest, '=');
  for (const module_parameter& parameter : std::span(module.parameters, module.parameter_count)) {
    if (parameter.name != name) continue;
    if (parameter.kind->parse(rest.data(), rest.size(), parameter.variable) == 0) return {};
    return {"malformed parameter", word};
  }
  return {"unknown parameter", word};
}

constexpr bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

const parameter_kind param_ops_int{parse_int};

module_refusal module_start(const module_record& module, std::string_view command_line) {
  while (!command_line.empty()) {
    // Two blanks in a row yield an empty word, which matches no prefix.
    const std::string_view word = take_field(command_line, is_blank);
    if (word == "--") break;
    if (const auto refusal = apply_word(module, word)) return refusal;
  }
  if (const int status = module.entry()) return {.reason = "its entry failed", .error = status};
  return {};
}

}  // namespace quarn
