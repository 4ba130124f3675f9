// Booleans, numbers and strings: how XPath 1.0 converts and compares them (sections 3.4 and 4).
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "xpath.h"

namespace zerv::xpath {

using scalar = std::variant<bool, double, std::string_view>;

std::string_view skip_blanks(std::string_view text);
// The size of the unsigned number that `text` begins with, or 0.
size_t number_size(std::string_view text);

bool to_boolean(const scalar& value);
double to_number(const scalar& value);
// The result may lie in `buffer`.
std::string_view to_string(const scalar& value, std::string& buffer);

bool compare(operation comparison, const scalar& left, const scalar& right);

}  // namespace zerv::xpath
