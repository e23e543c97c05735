#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

namespace velkorin::platform {
namespace {

TEST(CancelOnInterruptTest, AnInterruptCancelsTheContextAndTheEarlierHandlingReturns) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
  Context ctx = Context::Background().WithCancel();
  {
    CancelOnInterrupt guard(ctx);
    CancelOnInterrupt inner(ctx);  // inert while the outer one lives
    EXPECT_FALSE(guard.Interrupted());
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(ctx.WaitFor(std::chrono::seconds(30)));
    EXPECT_TRUE(guard.Interrupted());
    EXPECT_FALSE(inner.Interrupted());
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  // A later guard works again.
  Context second = Context::Background().WithCancel();
  CancelOnInterrupt again(second);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(second.WaitFor(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace velkorin::platform
