// Recursive descent along the grammar of XPath 1.0, with a function for each level of precedence.
#include "xpath_parser.h"

#include <algorithm>
#include <span>

#include "words.h"
#include "xpath_lexer.h"
#include "xpath_values.h"

namespace zerv::xpath {
namespace {

// Parsing and evaluating recurse; these keep both far from the end of the stack.
constexpr size_t max_nesting = 128;
// Counts the steps of the whole query, those in predicates and "." included.
constexpr size_t max_steps = 2048;

struct spelling {
  std::string_view text;
  operation what;
  size_t arguments = 0;
};

// The order within these tables does not matter: the lexer has already made "<=" one token, and
// tokens are compared whole.
constexpr spelling equalities[] = {{"=", operation::equal}, {"!=", operation::not_equal}};
constexpr spelling relations[] = {{"<", operation::less},
                                  {"<=", operation::less_or_equal},
                                  {">", operation::greater},
                                  {">=", operation::greater_or_equal}};
constexpr spelling functions[] = {{"last", operation::last, 0},
                                  {"not", operation::negation, 1},
                                  {"contains", operation::contains, 2},
                                  {"starts-with", operation::starts_with, 2}};

// Looks into operands but not into the paths of a term. In "a[b[last()]]" the last() counts the b
// nodes, so it must not mark the step for a.
bool uses_last(const expression& term) {
  return term.what == operation::last ||
         std::any_of(term.operands.begin(), term.operands.end(), uses_last);
}

std::string_view unquoted(std::string_view literal) {
  return literal.substr(1, literal.size() - 2);
}

// Looks one token ahead and never goes back. Each parse function starts at the current token and
// leaves the first one it cannot use to its caller. A failure is thrown from any depth and ends
// the parse, so the counters need no restoring then.
class parser {
 public:
  parser(std::string_view query, const silo_image& image, bool merge_steps)
      : tokens_(query), image_(image), merge_steps_(merge_steps) {}

  std::vector<path> parse_query() {
    std::vector<path> paths = parse_union();
    // Without this, "a b" would pass as "a" and the rest would be ignored.
    if (tokens_.current().kind != token_kind::end) tokens_.fail_expecting("the end of the query");
    return paths;
  }

 private:
  using level = expression (parser::*)();

  // parse_expression() is first entered from the "[" of a step, so a nesting above 0 means being
  // inside a predicate.
  bool in_predicate() const { return nesting_ > 0; }
  bool at(std::string_view text) const { return tokens_.current().text == text; }
  bool at(token_kind kind) const { return tokens_.current().kind == kind; }

  const spelling* accept_one_of(std::span<const spelling> spellings) {
    for (const spelling& candidate : spellings) {
      if (tokens_.accept(candidate.text)) return &candidate;
    }
    return nullptr;
  }

  std::vector<path> parse_union() {
    std::vector<path> paths;
    do {
      paths.push_back(parse_path());
    } while (tokens_.accept("|"));
    return paths;
  }

  path parse_path() {
    if (in_predicate() && (at("/") || at("//"))) {
      tokens_.fail("a path in a predicate must be relative");
    }
    path steps;
    const bool is_absolute = accept_separator(steps);
    // Only a lone "/" may go without a step. After "//" the path already holds one, so parsing
    // goes on and fails for want of a step.
    if (is_absolute && steps.empty() && (at(token_kind::end) || at("|"))) return steps;  // "/"
    do {
      parse_step(steps);
    } while (accept_separator(steps));
    return steps;
  }

  // Tells whether a separator was there. "/" adds nothing to the path, while "//" adds a step to
  // the node itself and all below it.
  bool accept_separator(path& steps) {
    if (!tokens_.accept("//")) return tokens_.accept("/");
    steps.push_back({axis::descendant_or_self});
    return true;
  }

  void parse_step(path& steps) {
    if (++steps_ > max_steps) tokens_.fail("too many steps");
    // Adds no step and returns before predicates are looked for, so ".[1]" is refused at the
    // bracket.
    if (tokens_.accept(".")) return;
    if (tokens_.accept("..")) return steps.push_back({axis::parent});

    step next = parse_node_test();
    while (tokens_.accept("[")) {
      const expression& predicate = next.predicates.emplace_back(parse_expression());
      // A number as predicate, as in "a[2]", is a test of position. last() may also stand deeper,
      // as in "a[not(last())]", hence the search.
      next.counts_siblings |= predicate.is_number() || uses_last(predicate);
      tokens_.expect("]");
    }

    // "//a[1]" is the first of each parent, so such a step has to go from parent to parent.
    if (merge_steps_ && next.direction == axis::child && !next.counts_siblings && !steps.empty() &&
        steps.back().direction == axis::descendant_or_self) {
      // "b//c" has become b, descendant-or-self, and child c; the last two are joined into one
      // descendant step for c.
      steps.pop_back();
      next.direction = axis::descendant;
    }
    steps.push_back(std::move(next));
  }

  step parse_node_test() {
    if (tokens_.accept("*")) return {axis::child, node_test::any_element};
    if (at(token_kind::name)) {
      return parse_name(axis::child, node_test::named_element, element_names);
    }

    // A "text" that gets here is followed by "(", since an element of that name was already taken
    // as a name above.
    if (!at("@") && !at("text")) tokens_.fail_expecting("a step");
    if (!in_predicate()) {
      tokens_.fail("a query selects elements; attributes and text() belong in a predicate");
    }
    if (tokens_.accept("@")) {
      return parse_name(axis::attribute, node_test::named_attribute, attribute_names);
    }
    tokens_.expect("text");
    tokens_.expect("(");
    tokens_.expect(")");
    return {axis::child, node_test::text};
  }

  step parse_name(axis direction, node_test test, string_table table) {
    if (!at(token_kind::name)) tokens_.fail_expecting("a name");
    // A name that is not in the table is no error; its step gets a test that stands for no node.
    // Other names become table offsets, so the result fits only this silo.
    const std::optional<uint32_t> name = image_.find(table, tokens_.take().text);
    return name ? step{direction, test, *name} : step{direction, node_test::nothing};
  }

  expression parse_expression() {
    // Entered for each predicate, parenthesis and function argument, so the count is that of the
    // expressions open at once.
    if (++nesting_ > max_nesting) tokens_.fail("nested too deeply");
    expression result = parse_list("or", operation::any_of, &parser::parse_conjunction);
    --nesting_;
    return result;
  }

  expression parse_conjunction() {
    return parse_list("and", operation::all_of, &parser::parse_equality);
  }
  expression parse_equality() { return parse_chain(equalities, &parser::parse_relation); }
  expression parse_relation() { return parse_chain(relations, &parser::parse_operand); }

  expression parse_list(std::string_view separator, operation what, level parse_item) {
    expression list{what};
    do {
      list.operands.push_back((this->*parse_item)());
    } while (tokens_.accept(separator));
    // A single item is passed up bare. The predicate in "[2]" thus stays a number through both
    // list levels, which parse_step() relies on to see a position. Three items joined by "or" make
    // one list of three, not a deeper tree.
    if (list.operands.size() == 1) return std::move(list.operands.front());
    return list;
  }

  // Groups from the left: "a = b = c" becomes equal(equal(a, b), c).
  expression parse_chain(std::span<const spelling> comparisons, level parse_side) {
    expression left = (this->*parse_side)();
    bool is_chain = false;
    while (const spelling* comparison = accept_one_of(comparisons)) {
      // In "a = b = c" the tree grows deeper although the parser does not.
      if (is_chain && ++chained_ > max_nesting) tokens_.fail("nested too deeply");
      is_chain = true;
      expression both{comparison->what};
      both.operands.push_back(std::move(left));
      both.operands.push_back((this->*parse_side)());
      left = std::move(both);
    }
    return left;
  }

  expression parse_operand() {
    if (at(token_kind::literal)) return parse_string();
    if (at(token_kind::number) || at("-")) return parse_number();
    // text() is spelled like a call but is a step, so it is left to parse_union() below.
    if (at(token_kind::function) && !at("text")) return parse_call();
    if (tokens_.accept("(")) {
      expression inner = parse_expression();
      tokens_.expect(")");
      return inner;
    }
    expression nodes{operation::nodes};
    nodes.paths = parse_union();
    return nodes;
  }

  expression parse_string() {
    expression literal{operation::string};
    literal.text = unquoted(tokens_.take().text);
    return literal;
  }

  expression parse_number() {
    // The minus belongs to the number literal alone; "-a" and "--1" are refused.
    const double sign = tokens_.accept("-") ? -1 : 1;
    if (!at(token_kind::number)) tokens_.fail_expecting("a number");
    expression literal{operation::number};
    literal.number = sign * to_number(tokens_.take().text);
    return literal;
  }

  expression parse_call() {
    if (tokens_.accept("has-word")) return parse_word_argument();
    const spelling* function = accept_one_of(functions);
    // Fails before the name is taken, so that the message points at it.
    if (!function) tokens_.fail("unknown function " + std::string(tokens_.current().text) + "()");

    expression call{function->what};
    tokens_.expect("(");
    // The table fixes the number of arguments. With one too few the comma is missed, with one too
    // many the closing parenthesis.
    while (call.operands.size() < function->arguments) {
      if (!call.operands.empty()) tokens_.expect(",");
      call.operands.push_back(parse_expression());
    }
    tokens_.expect(")");
    return call;
  }

  expression parse_word_argument() {
    tokens_.expect("(");
    // Checked before the literal is taken, so a failure points at the argument.
    if (!at(token_kind::literal) || !is_one_word(unquoted(tokens_.current().text))) {
      tokens_.fail("has-word() takes one word in quotes");
    }
    expression call{operation::has_word};
    // "Foo" is kept as " foo ", which occurs in the list " foo bar " but not in " food ".
    call.text = word_list(unquoted(tokens_.take().text));
    tokens_.expect(")");
    return call;
  }

  lexer tokens_;
  const silo_image& image_;
  bool merge_steps_;
  size_t nesting_ = 0;
  // This and steps_ only grow, so their limits hold for the query as a whole, unlike that of
  // nesting_.
  size_t chained_ = 0;
  size_t steps_ = 0;
};

}  // namespace

// The paths hold copies of their strings and no views, so they do not depend on the query's
// buffer.
std::vector<path> parse(std::string_view query, const silo_image& image, bool merge_steps) {
  return parser(query, image, merge_steps).parse_query();
}

}  // namespace zerv::xpath
