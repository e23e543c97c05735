// The cancellation and deadline of one piece of work (a request, a child process, a polling
// loop). Ctrl+C, time-outs and "stop polling" all flow through a Context.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace velkorin::platform {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  /// A context that is never cancelled and has no deadline.
  static Context Background();
  /// A child context: cancelled when the parent is, and when cancelled itself.
  Context WithCancel() const;
  /// A child context that also expires after `timeout` (or at the parent's earlier deadline).
  Context WithTimeout(Clock::duration timeout) const;

  /// Cancels this context and every context derived from it. Safe from any thread.
  void Cancel() const;
  /// Whether the context was cancelled or its deadline passed.
  bool Done() const;
  /// Whether the deadline (rather than Cancel) ended the context.
  bool DeadlineExceeded() const;
  /// The deadline, if any (the earliest along the parents).
  std::optional<Clock::time_point> Deadline() const;
  /// Waits up to `d` or until the context is done; returns true when it is done.
  bool WaitFor(Clock::duration d) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace velkorin::platform
