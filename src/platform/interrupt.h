// Ctrl+C as a cancellation: while a program of its own process group runs, the terminal's
// interrupt no longer reaches it, so the program turns the interrupt into the end of the run's
// context (which kills the child's group) instead of dying and leaving the child behind.
#pragma once

#include <atomic>
#include <thread>

#include "platform/context.h"

namespace velkorin::platform {

/// For its lifetime, SIGINT (and SIGTERM and SIGHUP, which end a run as Ctrl+C does) cancels
/// `ctx` instead of ending the program; the earlier handling comes back at the end. Only one is
/// active at a time: one made while another lives does nothing (the outer one already cancels a
/// context the inner one derives from).
class CancelOnInterrupt {
 public:
  explicit CancelOnInterrupt(Context ctx);
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;

  /// Whether an interrupt arrived (and cancelled the context) so far.
  bool Interrupted() const { return interrupted_.load(); }

 private:
  Context ctx_;
  bool active_ = false;
  int wake_r_ = -1;
  int wake_w_ = -1;
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

}  // namespace velkorin::platform
