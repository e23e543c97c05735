/*
 * Checks the linked build identity strings against the project version and expected formats.
 */
#include "version/version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace velkorin::version {
namespace {

using ::testing::MatchesRegex;

TEST(VersionTest, BuildStampsTheProjectVersionACommitAndAUtcDate) {
  EXPECT_EQ(Version, VELKORIN_PROJECT_VERSION);
  // MatchesRegex must match the whole string, so "none" passes but "abc1234-dirty" fails.
  EXPECT_THAT(std::string(Commit), MatchesRegex("none|[0-9a-f]{4,40}"));
  EXPECT_THAT(std::string(Date),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
}

}  // namespace
}  // namespace velkorin::version
