// One stream for each axis, and one that unites streams.
#include "node_streams.h"

#include <algorithm>
#include <utility>

#include "predicates.h"

namespace zerv::xpath {
namespace {

using stream_ptr = std::unique_ptr<node_stream>;

// Gives the context node once, then nothing. It may ignore the bound, because peek() keeps a node
// that lies too far ahead.
class start_stream final : public node_stream {
 public:
  explicit start_stream(node start) : start_(start) {}

 private:
  std::optional<node> produce(position) override { return std::exchange(start_, std::nullopt); }

  std::optional<node> start_;
};

class step_stream : public node_stream {
 public:
  step_stream(const silo_image& image, const step& wanted, stream_ptr contexts)
      : image_(image), step_(wanted), contexts_(std::move(contexts)) {}

 protected:
  // For a step that does not count siblings.
  bool accepts(node candidate) const {
    if (!passes_test(image_, step_, candidate.at)) return false;
    return std::all_of(
        step_.predicates.begin(), step_.predicates.end(),
        [&](const expression& predicate) { return satisfies(image_, predicate, {candidate}); });
  }

  const silo_image& image_;
  const step& step_;
  stream_ptr contexts_;
};

// Context nodes can lie inside one another. The children of the inner one then come between two
// children of the outer one, whose walk waits on a stack meanwhile.
class child_stream final : public step_stream {
 public:
  using step_stream::step_stream;

 private:
  // Children of one parent still to be given. An entry is never empty, so advance() reads `next`
  // unchecked.
  struct siblings {
    position next;
    position end;
    position parent;
  };

  std::optional<node> produce(position bound) override {
    for (;;) {
      // Contexts before the next waiting child are opened first, as their children precede it.
      // When child 10 has been given and its sibling 50 waits, context 10 is opened now, and its
      // child 20 comes before 50.
      const position horizon = waiting_.empty() ? bound : std::min(bound, waiting_.back().next);
      if (const std::optional<node> context = contexts_->take(horizon)) {
        open(context->at);
      } else if (horizon == bound) {
        // An empty stack also ends here, so advance() always finds an entry.
        return std::nullopt;
      } else if (const node child = advance(); chooses_on_opening() || accepts(child)) {
        return child;
      }
    }
  }

  // Counting needs the number of siblings before the first is judged; attributes need the walk
  // that any_child() breaks off at the first other record.
  bool chooses_on_opening() const {
    return step_.counts_siblings || step_.direction == axis::attribute;
  }

  void open(position parent) {
    if (chooses_on_opening()) {
      choose_children(parent);
      // Pushed from last to first, so that the first child ends up on top.
      for (; !chosen_.empty(); chosen_.pop_back()) {
        waiting_.push_back({chosen_.back().at, image_.end(chosen_.back().at), parent});
      }
    } else if (image_.next(parent) < image_.end(parent)) {
      waiting_.push_back({image_.next(parent), image_.end(parent), parent});
    }
  }

  // Each predicate numbers afresh what the one before it has left.
  void choose_children(position parent) {
    any_child(image_, step_, parent, [&](node child) {
      chosen_.push_back(child);
      return false;
    });
    // Take b[@x][2] where the first, third and fourth of four b have @x: the first predicate
    // leaves three, and the second keeps number 2 of 3, the original third.
    for (const expression& predicate : step_.predicates) {
      size_t kept = 0;
      for (size_t index = 0; index < chosen_.size(); ++index) {
        if (satisfies(image_, predicate, {chosen_[index], index + 1, chosen_.size()})) {
          // `kept` never passes `index`, so this overwrites only children already tested. The size
          // stays unchanged until the loop ends, so the total is the same for each child.
          chosen_[kept++] = chosen_[index];
        }
      }
      chosen_.resize(kept);
    }
  }

  node advance() {
    siblings& innermost = waiting_.back();
    const node child = {innermost.next, innermost.parent};
    // end() steps over everything inside the child. The pop below can invalidate `innermost`, so
    // the child is copied out before.
    innermost.next = image_.end(child.at);
    if (innermost.next == innermost.end) waiting_.pop_back();
    return child;
  }

  std::vector<siblings> waiting_;
  std::vector<node> chosen_;
};

// A node's descendants are the records up to its end.
class descendant_stream final : public step_stream {
 public:
  using step_stream::step_stream;

 private:
  std::optional<node> produce(position bound) override {
    for (;;) {
      while (next_ < std::min(end_, bound)) {
        if (const node candidate = advance(); accepts(candidate)) return candidate;
      }
      // The bound stopped the walk inside this subtree; the next call resumes at next_.
      if (next_ < end_) return std::nullopt;

      const std::optional<node> context = contexts_->take(bound);
      if (!context) return std::nullopt;
      if (context->at < end_) continue;  // It lies inside the last one.
      container_ = context->at;
      next_ = image_.next(container_);
      end_ = container_end_ = image_.end(container_);
      if (step_.direction == axis::descendant_or_self) return context;
    }
  }

  node advance() {
    // Several elements can end at the same record, hence the loop. produce() calls this only while
    // next_ is before end_, so the climb stops at the context node at the latest.
    while (next_ == container_end_) {
      container_ = image_.parent(container_);
      container_end_ = image_.end(container_);
    }
    const node current = {next_, container_};
    // An element with nothing inside ends at the new next_, and the following call climbs out of
    // it again.
    if (image_.kind(next_) == node_kind::element) {
      container_ = next_;
      container_end_ = image_.end(next_);
    }
    next_ = image_.next(next_);
    return current;
  }

  position next_ = 0;
  position end_ = 0;
  position container_ = 0;
  position container_end_ = 0;
};

// The last context node may have the first parent, so this step needs them all before it answers.
class parent_stream final : public step_stream {
 public:
  using step_stream::step_stream;

 private:
  std::optional<node> produce(position) override {
    // gather() resets contexts_, so it runs only once.
    if (contexts_) gather();
    if (parents_.empty()) return std::nullopt;
    const position parent = parents_.back();
    parents_.pop_back();
    return node{parent, image_.parent(parent)};
  }

  void gather() {
    while (const std::optional<node> context = contexts_->take()) {
      if (context->at != document_position) parents_.push_back(context->parent);
    }
    contexts_.reset();
    // Descending order lets pop_back() give the first parent first and brings duplicates together
    // for unique(). Parents 40, 10, 40 become 40, 10 and are given as 10, then 40.
    std::sort(parents_.begin(), parents_.end(), std::greater());
    parents_.erase(std::unique(parents_.begin(), parents_.end()), parents_.end());
  }

  std::vector<position> parents_;
};

// The branches advance together through a window that doubles. Otherwise one without matches would
// search to the end before the first node of another could be given.
class union_stream final : public node_stream {
 public:
  union_stream(std::vector<stream_ptr> branches, position start)
      : branches_(std::move(branches)), start_(start) {}

 private:
  std::optional<node> produce(position bound) override {
    for (;; window_ *= 2) {
      // The sum is made in 64 bits and cut to the bound before it is narrowed. From start 5000 the
      // horizons are 6024, 7048, 9096.
      const position horizon = std::min<uint64_t>(bound, start_ + window_);
      std::optional<node> first;
      for (const stream_ptr& branch : branches_) {
        // A later branch has to find something earlier than `first`, so it searches no further
        // than that.
        if (const node* head = branch->peek(first ? first->at : horizon)) first = *head;
      }
      if (first) {
        // Drops this node from every branch that has it, so that it is given once. With heads 70,
        // 40 and 40, both 40s go and 70 stays.
        for (const stream_ptr& branch : branches_) branch->take(first->at + 1);
      }
      if (first || horizon == bound) return first;
    }
  }

  std::vector<stream_ptr> branches_;
  position start_;
  uint64_t window_ = 1024;
};

stream_ptr add_step(const silo_image& image, const step& wanted, stream_ptr contexts) {
  switch (wanted.direction) {
    case axis::child:
    case axis::attribute: return std::make_unique<child_stream>(image, wanted, std::move(contexts));
    case axis::parent: return std::make_unique<parent_stream>(image, wanted, std::move(contexts));
    default: return std::make_unique<descendant_stream>(image, wanted, std::move(contexts));
  }
}

stream_ptr follow(const silo_image& image, const path& steps, node context) {
  stream_ptr stream = std::make_unique<start_stream>(context);
  // Each step wraps the one before, so the caller pulls from the last. An empty path gives the
  // context itself.
  for (const step& wanted : steps) stream = add_step(image, wanted, std::move(stream));
  return stream;
}

}  // namespace

stream_ptr select(const silo_image& image, const std::vector<path>& paths, node context) {
  if (paths.size() == 1) return follow(image, paths.front(), context);
  std::vector<stream_ptr> branches;
  branches.reserve(paths.size());
  for (const path& steps : paths) branches.push_back(follow(image, steps, context));
  return std::make_unique<union_stream>(std::move(branches), context.at);
}

}  // namespace zerv::xpath
