// Evaluates paths lazily: each step is a stream that draws its context nodes from the step before.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "silo_image.h"
#include "xpath.h"

namespace zerv::xpath {

// Only containers record their parent, so a node brings it along.
struct node {
  position at;
  position parent;
};

constexpr node document_node = {document_position, document_position};

// Gives nodes in document order, each once.
class node_stream {
 public:
  static constexpr position unbounded = std::numeric_limits<position>::max();

  virtual ~node_stream() = default;

  // The next node if it stands before `bound`. The search goes no further than that for now, which
  // is what lets a later step look ahead without paying for the whole document.
  const node* peek(position bound) {
    if (!head_) head_ = produce(bound);
    return head_ && head_->at < bound ? &*head_ : nullptr;
  }

  std::optional<node> take(position bound = unbounded) {
    if (!peek(bound)) return std::nullopt;
    const std::optional<node> taken = head_;
    head_.reset();
    return taken;
  }

 private:
  // May return a node at or behind `bound`, but nothing only if there is none before it.
  virtual std::optional<node> produce(position bound) = 0;

  std::optional<node> head_;
};

// The union of `paths` from `context`. The stream refers to `image` and `paths`.
std::unique_ptr<node_stream> select(const silo_image& image, const std::vector<path>& paths,
                                    node context);

inline bool passes_test(const silo_image& image, const step& wanted, position candidate) {
  const node_kind kind = image.kind(candidate);
  switch (wanted.test) {
    case node_test::any_node: return kind != node_kind::attribute;
    case node_test::any_element: return kind == node_kind::element;
    case node_test::named_element:
      return kind == node_kind::element && image.name_offset(candidate) == wanted.name;
    case node_test::named_attribute:
      return kind == node_kind::attribute && image.name_offset(candidate) == wanted.name;
    case node_test::text: return is_text(kind);
    default: return false;
  }
}

// Offers `visit` the children or attributes that pass the step's node test, until it returns true.
template <typename Visit>
bool any_child(const silo_image& image, const step& wanted, position parent, Visit visit) {
  const position end = image.end(parent);
  for (position child = image.next(parent); child < end; child = image.end(child)) {
    if (wanted.direction == axis::attribute && image.kind(child) != node_kind::attribute) break;
    if (passes_test(image, wanted, child) && visit(node{child, parent})) return true;
  }
  return false;
}

}  // namespace zerv::xpath
