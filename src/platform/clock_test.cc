#include "platform/clock.h"

#include <gtest/gtest.h>

namespace velkorin::platform {
namespace {

using std::chrono::seconds;

TEST(FakeClockTest, SleepMovesBothTimesAndStopsAtADoneContext) {
  FakeClock clock;
  const auto start = clock.Now();
  const auto wall_start = clock.WallNow();
  EXPECT_TRUE(clock.Sleep(Context::Background(), seconds(90)));
  clock.Advance(seconds(10));
  EXPECT_EQ(clock.Now() - start, seconds(100));
  EXPECT_EQ(clock.WallNow() - wall_start, seconds(100));

  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_FALSE(clock.Sleep(cancelled, seconds(5)));
  EXPECT_TRUE(clock.Sleep(cancelled, seconds(0))) << "an empty wait never looks at the context";
  EXPECT_EQ(clock.Elapsed(), seconds(100));
}

TEST(SystemClockTest, SleepEndsEarlyWhenTheContextIsDone) {
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_FALSE(SystemClock().Sleep(cancelled, std::chrono::hours(1)));
}

}  // namespace
}  // namespace velkorin::platform
