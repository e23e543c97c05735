/*
 * Contexts form a tree of shared states. A child owns its parent, while the parent holds only weak
 * links down, so there is no ownership cycle. Cancel pushes the flag down the tree and deadlines
 * are copied at creation, so asking whether a context is done looks at its own state alone.
 */
#include "platform/context.h"

#include <vector>

namespace velkorin::platform {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;
  std::vector<std::weak_ptr<State>> children;
};


Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->deadline = Deadline();
  bool parent_cancelled;
  {
    // Reading the flag and adding the child under one lock leaves no gap: a concurrent Cancel is
    // either seen here or finds the child in the list.
    std::lock_guard lock(state_->mu);
    parent_cancelled = state_->cancelled;
    // Children that are gone are dropped here, so a long-lived parent does not grow.
    std::erase_if(state_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
    state_->children.push_back(child);
  }
  if (parent_cancelled) child->cancelled = true;
  return Context(child);
}

Context Context::WithTimeout(Clock::duration timeout) const {
  Context c = WithCancel();
  auto when = Clock::now() + timeout;
  // With 5 seconds left on the parent, a timeout of 10 keeps the parent's deadline. It is written
  // only before the context is handed out, so readers take no lock for it.
  if (!c.state_->deadline || when < *c.state_->deadline) c.state_->deadline = when;
  return c;
}

void Context::Cancel() const {
  std::vector<std::shared_ptr<State>> todo{state_};
  while (!todo.empty()) {
    auto s = todo.back();
    todo.pop_back();
    std::vector<std::weak_ptr<State>> children;
    {
      std::lock_guard lock(s->mu);
      // An earlier Cancel has already taken charge of the children below.
      if (s->cancelled) continue;
      s->cancelled = true;
      // The copy lets this lock go before a child's is taken, so no two are held together.
      children = s->children;
    }
    s->cv.notify_all();
    for (auto& w : children) {
      if (auto c = w.lock()) todo.push_back(c);
    }
  }
}

bool Context::Done() const {
  {
    std::lock_guard lock(state_->mu);
    if (state_->cancelled) return true;
  }
  return DeadlineExceeded();
}

bool Context::DeadlineExceeded() const {
  auto d = state_->deadline;
  return d && Clock::now() >= *d;
}

std::optional<Context::Clock::time_point> Context::Deadline() const { return state_->deadline; }

bool Context::WaitFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  std::unique_lock lock(state_->mu);
  state_->cv.wait_until(lock, until, [&] { return state_->cancelled; });
  // Done locks the same non-recursive mutex and would deadlock if it were still held.
  lock.unlock();
  return Done();
}

}  // namespace velkorin::platform
