/*
 * Covers both ways a context ends, cancellation and deadline, and that each one wakes a waiter.
 */
#include "platform/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace velkorin::platform {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelReachesChildrenNotParents) {
  Context root = Context::Background();
  Context child = root.WithCancel();
  Context grandchild = child.WithCancel();
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_FALSE(root.Done());
  EXPECT_TRUE(root.WithCancel().WithCancel().Done() == false);
  // A child made after the cancellation starts out cancelled.
  EXPECT_TRUE(child.WithCancel().Done());
}

TEST(ContextTest, DeadlineAndWait) {
  Context c = Context::Background().WithTimeout(1ms);
  // The 1 ms deadline cuts the 10 second wait short.
  EXPECT_TRUE(c.WaitFor(10s));
  EXPECT_TRUE(c.DeadlineExceeded());
  Context waiting = Context::Background().WithCancel();
  // Cancel may run before or during the wait; the flag is checked in both cases.
  std::thread t([&] { waiting.Cancel(); });
  EXPECT_TRUE(waiting.WaitFor(10s));
  t.join();
  EXPECT_FALSE(waiting.DeadlineExceeded());
}

}  // namespace
}  // namespace velkorin::platform
