#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>

namespace velkorin::platform {
namespace {

TEST(CancelOnInterruptTest, AnInterruptCancelsTheContextAndTheEarlierHandlingReturns) {
  // SIGTERM and SIGHUP end a run as Ctrl+C does.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    struct sigaction before {};
    ASSERT_EQ(sigaction(sig, nullptr, &before), 0);
    Context ctx = Context::Background().WithCancel();
    {
      CancelOnInterrupt guard(ctx);
      CancelOnInterrupt inner(ctx);  // inert while the outer one lives
      EXPECT_FALSE(guard.Interrupted());
      ASSERT_EQ(raise(sig), 0);
      EXPECT_TRUE(ctx.WaitFor(std::chrono::seconds(30)));
      EXPECT_TRUE(guard.Interrupted());
      EXPECT_FALSE(inner.Interrupted());
    }
    struct sigaction after {};
    ASSERT_EQ(sigaction(sig, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }

  // A later guard works again.
  Context second = Context::Background().WithCancel();
  CancelOnInterrupt again(second);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(second.WaitFor(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace velkorin::platform
