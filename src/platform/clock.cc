/*
 * The system clock is a single object built on first use. Its waits go through the context, so a
 * cancellation or deadline can end them early.
 */
#include "platform/clock.h"

#include <time.h>

namespace velkorin::platform {
namespace {

class SystemClockImpl : public Clock {
 public:
  Monotonic::time_point Now() override { return Monotonic::now(); }
  Wall::time_point WallNow() override { return Wall::now(); }
  std::chrono::seconds UtcOffset(Wall::time_point when) override {
    const time_t t = Wall::to_time_t(when);
    struct tm tm {};
    // A time that cannot be converted counts as UTC.
    if (localtime_r(&t, &tm) == nullptr) return std::chrono::seconds(0);
    return std::chrono::seconds(tm.tm_gmtoff);
  }
  bool Sleep(const Context& ctx, std::chrono::nanoseconds duration) override {
    if (duration <= std::chrono::nanoseconds::zero()) return true;
    // WaitFor tells whether the context is done, so a full wait is its negation.
    return !ctx.WaitFor(std::chrono::duration_cast<Context::Clock::duration>(duration));
  }
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

}  // namespace velkorin::platform
