// Node-sets are never built here: each use asks for nodes only until its answer is certain.
#include "predicates.h"

#include <algorithm>
#include <cstring>

#include "words.h"
#include "xpath_values.h"

namespace zerv::xpath {
namespace {

// Decides whether a candidate node passes one bracketed expression. satisfies() tests a number
// against the candidate's place and leaves the rest to is_true(), which recurses through the
// operands. is_true() sends literals and `last` to value_of(), which sends the other operations
// back, so the two never circle. Paths go through any_node(), whose visitor ends the walk by
// returning true. The evaluator keeps references, so image and context must outlive it.
class evaluator {
 public:
  evaluator(const silo_image& image, const context& where) : image_(image), where_(where) {}

  bool is_true(const expression& term) const {
    const auto holds = [&](const expression& operand) { return is_true(operand); };
    const std::vector<expression>& operands = term.operands;
    switch (term.what) {
      case operation::nodes: return any_node(term.paths, [](node) { return true; });
      case operation::string:
      case operation::number:
      case operation::last: return to_boolean(value_of(term));
      case operation::any_of: return std::any_of(operands.begin(), operands.end(), holds);
      case operation::all_of: return std::all_of(operands.begin(), operands.end(), holds);
      case operation::negation: return !holds(operands[0]);
      case operation::contains:
      case operation::starts_with: return has_substring(term.what, operands[0], operands[1]);
      case operation::has_word: return has_word(term.text);
      default: return compares(term.what, operands[0], operands[1]);
    }
  }

  // A node-set counts as a boolean here.
  scalar value_of(const expression& term) const {
    switch (term.what) {
      case operation::string: return std::string_view(term.text);
      case operation::number: return term.number;
      case operation::last: return static_cast<double>(where_.size);
      default: return is_true(term);
    }
  }

 private:
  // Offers `visit` the nodes in document order, until it returns true.
  template <typename Visit>
  bool any_node(const std::vector<path>& paths, Visit visit) const {
    // ".", "@name", "name" and "text()" are most of all predicates, and need no streams.
    if (const path& steps = paths.front(); paths.size() == 1 && steps.size() <= 1) {
      // An empty path offers the subject itself. `paths` must not be empty, since front() is read
      // before the count.
      if (steps.empty()) return visit(where_.subject);
      const step& only = steps.front();
      if (only.predicates.empty() &&
          (only.direction == axis::child || only.direction == axis::attribute)) {
        return any_child(image_, only, where_.subject.at, visit);
      }
    }
    const auto stream = select(image_, paths, where_.subject);
    while (const std::optional<node> found = stream->take()) {
      if (visit(*found)) return true;
    }
    return false;
  }

  // A node-set takes part in a comparison with the string of each of its nodes, unless the other
  // side is a boolean.
  template <typename Visit>
  bool any_value(const expression& term, const expression& other_side, Visit visit) const {
    // Against a boolean, a node-set is the one value "has a node", so `visit` runs once even if
    // the set is empty. Against anything else an empty set never calls `visit`, and the comparison
    // is false.
    if (term.what != operation::nodes || other_side.is_boolean()) return visit(value_of(term));
    std::string buffer;
    return any_node(term.paths, [&](node found) { return visit(string_value(found.at, buffer)); });
  }

  // One matching pair is enough: for equality of 1, 2 with 2, 3 the pairs 1-2, 1-3 and 2-2 are
  // tried, and the last one ends the search. Each any_value() call has its own buffer, so strings
  // of the right side cannot overwrite the left one.
  bool compares(operation comparison, const expression& left, const expression& right) const {
    return any_value(left, right, [&](const scalar& left_value) {
      return any_value(right, left, [&](const scalar& right_value) {
        return compare(comparison, left_value, right_value);
      });
    });
  }

  bool has_substring(operation function, const expression& whole, const expression& part) const {
    std::string whole_buffer;
    std::string part_buffer;
    const std::string_view text = string_of(whole, whole_buffer);
    const std::string_view wanted = string_of(part, part_buffer);
    // An empty `wanted`, as from a node-set without nodes, is found in any text: starts_with()
    // holds and find() returns 0.
    return function == operation::starts_with ? text.starts_with(wanted)
                                              : text.find(wanted) != std::string_view::npos;
  }

  // Looks for a plain substring, so only characters within `word` itself can bound the match.
  // Tokenized text brings its word list along; for other nodes the list is made on the spot.
  bool has_word(const std::string& word) const {
    const auto is_in = [&](position at) {
      if (image_.kind(at) == node_kind::tokenized_text) {
        return std::strstr(image_.words(at), word.c_str()) != nullptr;
      }
      return word_list(image_.value(at)).find(word) != std::string::npos;
    };
    const position subject = where_.subject.at;
    if (!is_container(image_.kind(subject))) return is_in(subject);
    // next() also enters descendants, so this covers the subtree without recursion. Each text is
    // tested alone, and a match cannot span two of them.
    for (position at = subject, end = image_.end(subject); at < end; at = image_.next(at)) {
      if (is_text(image_.kind(at)) && is_in(at)) return true;
    }
    return false;
  }

  // The string of a node-set is that of its first node. The result may lie in `buffer`.
  std::string_view string_of(const expression& term, std::string& buffer) const {
    if (term.what != operation::nodes) return to_string(value_of(term), buffer);
    std::string_view text;
    any_node(term.paths, [&](node first) {
      text = string_value(first.at, buffer);
      return true;
    });
    return text;
  }

  // Only a container needs `buffer`, to join the texts below it. The next call for a container
  // with the same buffer overwrites that result.
  std::string_view string_value(position subject, std::string& buffer) const {
    if (image_.kind(subject) == node_kind::markup) return markup_content(image_.value(subject));
    if (!is_container(image_.kind(subject))) return image_.value(subject);
    buffer.clear();
    for (position at = subject, end = image_.end(subject); at < end; at = image_.next(at)) {
      if (is_text(image_.kind(at))) buffer += image_.value(at);
    }
    return buffer;
  }

  // What stands in "<!--content-->" or "<?target content?>".
  static std::string_view markup_content(std::string_view markup) {
    // For a comment containing "ab", `start` is 4 and `end` is 6; for an empty comment both are 4,
    // and the result is empty. An instruction without a blank has npos as its start, which no end
    // exceeds, so it gives an empty string too.
    const auto between = [&](size_t start, std::string_view closing) {
      const size_t end = markup.rfind(closing);
      return start < end && end != markup.npos ? markup.substr(start, end - start) : "";
    };
    constexpr std::string_view comment_opening = "<!--";
    if (markup.starts_with(comment_opening)) return between(comment_opening.size(), "-->");
    return skip_blanks(between(markup.find(' '), "?>"));
  }

  const silo_image& image_;
  const context& where_;
};

}  // namespace

bool satisfies(const silo_image& image, const expression& predicate, const context& where) {
  const evaluator evaluate(image, where);
  // The number 2 holds for the second candidate alone. Where the place was left at 0, no positive
  // number holds.
  if (predicate.is_number()) return to_number(evaluate.value_of(predicate)) == where.place;
  return evaluate.is_true(predicate);
}

}  // namespace zerv::xpath
