// `velkorin translate` on an Apple project without Xcode: its .strings tables, .stringsdict plural
// dictionary and .xcstrings catalog are read, the fake translations are written beside the
// sources (and into the catalog), and a second run finds nothing to send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"

namespace velkorin {
namespace {

using ::testing::HasSubstr;

TEST(AppleE2E, TranslatesTablesPluralsAndCatalogThenFindsNothingToSend) {
  testing::FakeService service;
  testsupport::TestProject project("apple");
  project.WriteConfig(
      {.framework = "ios",
       .target_languages = {"de"},
       .source_paths = {"App/en.lproj/Localizable.strings", "App/en.lproj/Localizable.stringsdict",
                        "App/Base.lproj/Main.strings", "App/Resources/Settings.xcstrings"}});
  ASSERT_TRUE(project.InitGit());
  project.SetServiceURL(service.URL());

  testsupport::RunResult first = project.Run({"translate", "--yes", "--force"});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_THAT(project.Read("App/de.lproj/Localizable.strings"),
              HasSubstr("\"app.title\" = \"[de] Photos\";"));
  EXPECT_THAT(project.Read("App/de.lproj/Main.strings"), HasSubstr("[de] Share"));
  EXPECT_THAT(project.Read("App/de.lproj/Localizable.stringsdict"),
              HasSubstr("<string>[de] %d photos</string>"));
  EXPECT_THAT(project.Read("App/Resources/Settings.xcstrings"), HasSubstr("[de] Settings"));

  testsupport::RunResult second = project.Run({"translate", "--yes", "--force"});
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_THAT(second.out, HasSubstr("All translations are up to date."));
}

}  // namespace
}  // namespace velkorin
