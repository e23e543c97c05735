// A clock for tests: it stands still until it is moved, and its waits move it at once.
#pragma once

#include <chrono>
#include <mutex>

#include "platform/clock.h"

namespace velkorin::testsupport {

/// A clock that stands still until it is moved: Sleep advances both times by the duration and
/// returns at once (false, without advancing, when the context is already done). Its zone is
/// UTC unless set. Safe to use from several threads.
class FakeClock : public platform::Clock {
 public:
  /// A clock whose calendar time starts at `wall_start` (by default a day in December 2025).
  explicit FakeClock(Wall::time_point wall_start = Wall::time_point(std::chrono::hours(24 * 365 *
                                                                                       56)));
  Monotonic::time_point Now() override;
  Wall::time_point WallNow() override;
  /// The offset set with SetUtcOffset (0 at first), whatever the time.
  std::chrono::seconds UtcOffset(Wall::time_point when) override;
  bool Sleep(const platform::Context& ctx, std::chrono::nanoseconds duration) override;
  /// Moves the clock forward by `duration`.
  void Advance(std::chrono::nanoseconds duration);
  /// The total of every wait and advance so far.
  std::chrono::nanoseconds Elapsed();
  /// Makes the clock's zone `offset` east of UTC.
  void SetUtcOffset(std::chrono::seconds offset);

 private:
  std::mutex mu_;
  std::chrono::nanoseconds elapsed_{0};
  Monotonic::time_point monotonic_start_{};
  Wall::time_point wall_start_;
  std::chrono::seconds utc_offset_{0};
};

}  // namespace velkorin::testsupport
