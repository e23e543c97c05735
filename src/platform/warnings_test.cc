#include "platform/warnings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/scoped_override.h"

namespace velkorin::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A capture keeps what its own thread warns, in order, and lets the sink have the rest; a capture
// made inside another keeps its lines from the outer one until it ends.
TEST(WarningCaptureTest, KeepsItsThreadsWarningsOnly) {
  std::vector<std::string> sunk;
  ScopedOverride<WarningSink> sink(warning_sink(),
                                   [&](std::string_view line) { sunk.emplace_back(line); });
  WarningCapture outer;
  Warn("a\n");
  std::thread([] { Warn("other thread\n"); }).join();
  {
    WarningCapture inner;
    Warn("b\n");
    EXPECT_THAT(inner.Take(), ElementsAre("b\n"));
    EXPECT_THAT(inner.Take(), IsEmpty());
  }
  Warn("c\n");
  EXPECT_THAT(outer.Take(), ElementsAre("a\n", "c\n"));
  EXPECT_THAT(sunk, ElementsAre("other thread\n"));
}

}  // namespace
}  // namespace velkorin::platform
