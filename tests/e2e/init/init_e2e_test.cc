// `init` without a terminal: whatever CI says, a closed standard input cancels the wizard at
// once (the run ends by itself, before anything is written or sent; a run that waited for input
// would meet the hang limit of its run and fail), with the cancellation status.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"

namespace velkorin {
namespace {

TEST(InitE2eTest, ClosedStandardInputCancelsAtOnceWritingAndSendingNothing) {
  for (std::optional<std::string> ci :
       {std::optional<std::string>("true"), std::optional<std::string>()}) {
    SCOPED_TRACE(ci ? "CI=" + *ci : "CI unset");
    testing::FakeService service;
    testsupport::TestProject project("android");
    project.SetServiceURL(service.URL());
    const auto before = project.Snapshot();
    testsupport::RunResult r = project.Run({"init"}, {{"CI", ci}}, "");
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("Cancelled: Initialization cancelled."), std::string::npos) << r.err;
    EXPECT_EQ(project.Snapshot(), before);
    EXPECT_TRUE(service.Requests().empty());
  }
}

}  // namespace
}  // namespace velkorin
