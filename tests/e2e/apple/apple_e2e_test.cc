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

// A broken source or target stops the run before anything is sent, naming the file and the
// line, and no file changes.
TEST(AppleE2E, ABrokenTableOrCatalogStopsTheRunBeforeAnyJob) {
  const struct {
    const char* path;
    const char* text;
    const char* error;
  } cases[] = {
      {"App/de.lproj/Localizable.strings", "\"app.title\" = \"Fotos;\n",
       "App/de.lproj/Localizable.strings: line 1: string opened here is never closed"},
      {"App/Resources/Settings.xcstrings",
       "{\n  \"strings\" : {\n    \"a\" : {},\n    \"a\" : {}\n  }\n}",
       "App/Resources/Settings.xcstrings: duplicate key \"a\" in JSON object at line 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testing::FakeService service;
    testsupport::TestProject project("apple");
    project.WriteConfig(
        {.framework = "ios",
         .target_languages = {"de"},
         .source_paths = {"App/en.lproj/Localizable.strings", "App/Resources/Settings.xcstrings"}});
    ASSERT_TRUE(project.InitGit());
    project.SetServiceURL(service.URL());
    project.Write(c.path, c.text);
    const auto before = project.Snapshot();
    for (const char* dry : {"--dry-run", "--yes"}) {
      testsupport::RunResult run = project.Run({"translate", dry, "--force"});
      EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
      EXPECT_THAT(run.err, HasSubstr(c.error));
    }
    EXPECT_TRUE(service.RequestsTo("POST", "/api/v1/translate").empty());
    EXPECT_EQ(project.Snapshot(), before);
  }
}

}  // namespace
}  // namespace velkorin
