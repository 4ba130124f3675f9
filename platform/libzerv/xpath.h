// A parsed query: the part of XPath 1.0 that docs/silo.md lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zerv::xpath {

enum class axis : uint8_t { child, attribute, parent, descendant, descendant_or_self };

enum class node_test : uint8_t {
  any_node,
  any_element,
  named_element,
  named_attribute,
  text,
  nothing,  // A name that the silo does not have.
};

struct step;

// "." is the path without steps. An absolute path is one that is evaluated from the document.
using path = std::vector<step>;

enum class operation : uint8_t {
  nodes,  // The union of `paths`.
  string,
  number,
  last,
  // All others give a boolean.
  any_of,
  all_of,
  negation,
  equal,
  not_equal,
  less,
  less_or_equal,
  greater,
  greater_or_equal,
  contains,
  starts_with,
  has_word,  // `text` is the word list of one word.
};

struct expression {
  explicit expression(operation what);

  operation what;
  std::vector<expression> operands;
  std::vector<path> paths;
  std::string text;
  double number = 0;

  bool is_number() const { return what == operation::number || what == operation::last; }
  bool is_boolean() const {
    return what != operation::nodes && what != operation::string && !is_number();
  }
};

struct step {
  axis direction;
  node_test test = node_test::any_node;
  uint32_t name = 0;  // Its offset in the silo's table.
  std::vector<expression> predicates = {};
  bool counts_siblings = false;  // A predicate depends on the node's position or on last().
};

// Here, because it needs `step` complete.
inline expression::expression(operation what) : what(what) {}

}  // namespace zerv::xpath
