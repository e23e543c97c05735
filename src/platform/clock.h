// The one clock of a run: what time it is, in which zone, and how to wait. Production code reads
// the system clock through it; tests hand in a fake clock (tests/support/common/fake_clock.h),
// whose waits move its own time forward at once, so no test waits on the wall clock.
#pragma once

#include <chrono>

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
  /// The offset from UTC of the local time zone at `when` (east of UTC is positive), for dates
  /// written in local time.
  virtual std::chrono::seconds UtcOffset(Wall::time_point when) = 0;
  /// Waits for `duration` or until `ctx` is done; true when the whole wait passed. A duration of
  /// zero or less returns true at once without looking at the context.
  virtual bool Sleep(const Context& ctx, std::chrono::nanoseconds duration) = 0;
};

/// The system clock in the process's time zone; waits end early when their context is done.
Clock& SystemClock();

}  // namespace velkorin::platform
