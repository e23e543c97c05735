// `init` without a terminal: whatever CI says, a closed standard input cancels the wizard at
// once, before anything is written or sent.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"

namespace velkorin {
namespace {

TEST(InitE2eTest, ClosedStandardInputCancelsAtOnceWritingAndSendingNothing) {
  for (std::optional<std::string> ci :
       {std::optional<std::string>("true"), std::optional<std::string>()}) {
    testing::FakeService service;
    testsupport::TestProject project("android");
    project.SetServiceURL(service.URL());
    const auto before = project.Snapshot();
    const auto start = std::chrono::steady_clock::now();
    testsupport::RunResult r = project.Run({"init"}, {{"CI", ci}}, "");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("Cancelled: Initialization cancelled."), std::string::npos) << r.err;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(project.Snapshot(), before);
    EXPECT_TRUE(service.Requests().empty());
  }
}

}  // namespace
}  // namespace velkorin
