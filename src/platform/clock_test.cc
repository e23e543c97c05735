/*
 * Checks the fake clock's arithmetic and the system clock's two links to the outside: the context
 * that ends a wait and the TZ variable that sets the offset. No case waits for real time to pass.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include "tests/support/common/env.h"
#include "tests/support/common/fake_clock.h"

namespace velkorin::platform {
namespace {

using std::chrono::seconds;

TEST(FakeClockTest, SleepMovesBothTimesAndStopsAtADoneContext) {
  testsupport::FakeClock clock;
  const auto start = clock.Now();
  const auto wall_start = clock.WallNow();
  EXPECT_TRUE(clock.Sleep(Context::Background(), seconds(90)));
  clock.Advance(seconds(10));
  // 90 seconds slept plus 10 advanced by hand.
  EXPECT_EQ(clock.Now() - start, seconds(100));
  EXPECT_EQ(clock.WallNow() - wall_start, seconds(100));

  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_FALSE(clock.Sleep(cancelled, seconds(5)));
  EXPECT_TRUE(clock.Sleep(cancelled, seconds(0))) << "an empty wait never looks at the context";
  // Neither the refused wait nor the empty one moved the time.
  EXPECT_EQ(clock.Elapsed(), seconds(100));

  EXPECT_EQ(clock.UtcOffset(clock.WallNow()), seconds(0));
  // Minus 19800 seconds, five and a half hours west.
  clock.SetUtcOffset(-seconds(5 * 3600 + 1800));
  EXPECT_EQ(clock.UtcOffset(wall_start), -seconds(5 * 3600 + 1800));
}

TEST(SystemClockTest, SleepEndsEarlyWhenTheContextIsDone) {
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  // An hour is asked for, so a wait that ignored the context would hang the test.
  EXPECT_FALSE(SystemClock().Sleep(cancelled, std::chrono::hours(1)));
}

TEST(SystemClockTest, ZoneOffsetIsTheProcesssZone) {
  // POSIX zone strings count west as positive: "XYZ-02:30" lies two and a half hours east.
  const struct Case {
    const char* tz;
    long offset;
  } cases[] = {{"UTC0", 0}, {"XYZ-02:30", 9000}, {"ABC5", -18000}};
  for (const Case& c : cases) {
    testsupport::ScopedEnv tz("TZ", c.tz);
    // localtime_r need not reread TZ by itself, so the new value is applied here.
    tzset();
    EXPECT_EQ(SystemClock().UtcOffset(SystemClock().WallNow()).count(), c.offset) << c.tz;
  }
  // The scoped variable is gone by now; this makes the C library drop the last case's zone.
  tzset();
}

}  // namespace
}  // namespace velkorin::platform
