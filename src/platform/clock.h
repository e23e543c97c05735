// The one clock of the program: what time it is and how to wait. Production code reads the
// system clock through it; tests hand in a FakeClock, whose waits move its own time forward at
// once, so no test waits on the wall clock.
#pragma once

#include <chrono>
#include <mutex>

#include "platform/context.h"

namespace velkorin::platform {

class Clock {
 public:
  using Monotonic = std::chrono::steady_clock;
  using Wall = std::chrono::system_clock;

  virtual ~Clock() = default;
  /// The monotonic time, for durations and limits.
  virtual Monotonic::time_point Now() = 0;
  /// The calendar time, for stamps written into files and compared with the service's.
  virtual Wall::time_point WallNow() = 0;
  /// Waits for `duration` or until `ctx` is done; true when the whole wait passed. A duration of
  /// zero or less returns true at once without looking at the context.
  virtual bool Sleep(const Context& ctx, std::chrono::nanoseconds duration) = 0;
};

/// The system clock; waits end early when their context is done.
Clock& SystemClock();

/// A clock that stands still until it is moved: Sleep advances both times by the duration and
/// returns at once (false, without advancing, when the context is already done). Safe to use
/// from several threads.
class FakeClock : public Clock {
 public:
  explicit FakeClock(Wall::time_point wall_start = Wall::time_point(std::chrono::hours(24 * 365 * 56)));
  Monotonic::time_point Now() override;
  Wall::time_point WallNow() override;
  bool Sleep(const Context& ctx, std::chrono::nanoseconds duration) override;
  /// Moves the clock forward by `duration`.
  void Advance(std::chrono::nanoseconds duration);
  /// The total of every wait and advance so far.
  std::chrono::nanoseconds Elapsed();

 private:
  std::mutex mu_;
  std::chrono::nanoseconds elapsed_{0};
  Monotonic::time_point monotonic_start_{};
  Wall::time_point wall_start_;
};

}  // namespace velkorin::platform
