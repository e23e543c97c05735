#include "platform/clock.h"

namespace velkorin::platform {
namespace {

class SystemClockImpl : public Clock {
 public:
  Monotonic::time_point Now() override { return Monotonic::now(); }
  Wall::time_point WallNow() override { return Wall::now(); }
  bool Sleep(const Context& ctx, std::chrono::nanoseconds duration) override {
    if (duration <= std::chrono::nanoseconds::zero()) return true;
    return !ctx.WaitFor(std::chrono::duration_cast<Context::Clock::duration>(duration));
  }
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

FakeClock::FakeClock(Wall::time_point wall_start) : wall_start_(wall_start) {}

Clock::Monotonic::time_point FakeClock::Now() {
  std::lock_guard<std::mutex> lock(mu_);
  return monotonic_start_ +
         std::chrono::duration_cast<Monotonic::duration>(elapsed_);
}

Clock::Wall::time_point FakeClock::WallNow() {
  std::lock_guard<std::mutex> lock(mu_);
  return wall_start_ + std::chrono::duration_cast<Wall::duration>(elapsed_);
}

bool FakeClock::Sleep(const Context& ctx, std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return true;
  if (ctx.Done()) return false;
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

}  // namespace velkorin::platform
