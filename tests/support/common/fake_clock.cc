/*
 * Both times are computed from one elapsed total added to fixed starts, so they move in step. The
 * mutex guards that total and the zone offset, and Sleep moves time through Advance.
 */
#include "tests/support/common/fake_clock.h"

namespace velkorin::testsupport {

FakeClock::FakeClock(Wall::time_point wall_start) : wall_start_(wall_start) {}

platform::Clock::Monotonic::time_point FakeClock::Now() {
  std::lock_guard<std::mutex> lock(mu_);
  return monotonic_start_ + std::chrono::duration_cast<Monotonic::duration>(elapsed_);
}

platform::Clock::Wall::time_point FakeClock::WallNow() {
  std::lock_guard<std::mutex> lock(mu_);
  return wall_start_ + std::chrono::duration_cast<Wall::duration>(elapsed_);
}

std::chrono::seconds FakeClock::UtcOffset(Wall::time_point) {
  std::lock_guard<std::mutex> lock(mu_);
  return utc_offset_;
}

bool FakeClock::Sleep(const platform::Context& ctx, std::chrono::nanoseconds duration) {
  // Checked before the context, so a wait of zero or less succeeds even when the context is done.
  if (duration <= std::chrono::nanoseconds::zero()) return true;
  if (ctx.Done()) return false;
  // Advance takes the mutex itself; holding it here as well would lock it twice.
  Advance(duration);
  return true;
}

void FakeClock::Advance(std::chrono::nanoseconds duration) {
  std::lock_guard<std::mutex> lock(mu_);
  elapsed_ += duration;
}

std::chrono::nanoseconds FakeClock::Elapsed() {
  std::lock_guard<std::mutex> lock(mu_);
  return elapsed_;
}

void FakeClock::SetUtcOffset(std::chrono::seconds offset) {
  std::lock_guard<std::mutex> lock(mu_);
  utc_offset_ = offset;
}

}  // namespace velkorin::testsupport
