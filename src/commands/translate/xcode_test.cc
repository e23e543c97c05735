// A whole translate run over an Xcode project, with the fake Xcode tools on the Apple adapter's
// runner seams: strings come from the export, translations go through the import, and the next
// run sends nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/translate.h"
#include "commands/translate/translate_test_support.h"
#include "frameworks/apple/xcode/tools.h"
#include "platform/scoped_override.h"
#include "tests/support/common/env.h"
#include "tests/support/project/project.h"
#include "tests/support/xcode/fake_xcode.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Fake = testsupport::FakeXcodebuild;
namespace xcode = frameworks::apple::xcode;

// Steps on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The order of the members matters here. The directory change needs the project, and the two
// overrides need the runners of the fakes, so those are declared first. On destruction the order
// turns round: the overrides go while the fakes behind their runners are still alive.
class XcodeTranslateTest : public ::testing::Test {
 protected:
  XcodeTranslateTest()
      : project_("xcode"),
        chdir_(project_.dir()),
        xcodebuild_(xcode::xcodeToolRunners().xcodebuild, fake_.Runner()),
        xcrun_(xcode::xcodeToolRunners().command, xcrun_fake_.Runner()) {
    for (const auto& [name, value] : project_.Env()) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
    // Two tables with two units each. The ampersand is written as it stands in XML, so the tests
    // can check that the escaping is still there in the imported target.
    fake_.units = {
        {.original = "App/en.lproj/Localizable.strings",
         .id = "farewell",
         .source = "Bye &amp; thanks"},
        {.original = "App/en.lproj/Localizable.strings",
         .id = "greeting",
         .source = "Hello",
         .note = "Greeting on the start screen"},
        {.original = "App/en.lproj/Plurals.stringsdict", .id = "items.one", .source = "%d item"},
        {.original = "App/en.lproj/Plurals.stringsdict", .id = "items.other", .source = "%d items"},
    };
  }

  // `translate --yes --force`; the error text, empty on success.
  std::string Translate(std::string* out = nullptr, std::string* err = nullptr) {
    // Each call gets its own run and output streams, while the service and the fake tools belong
    // to the fixture. That is why a second call in one test sees what the first one left in the
    // project and in the counters.
    testing::TestRun t;
    t.run.seams.client = testing::ClientsFor(service_, client_err_);
    TranslateOptions options;
    options.yes = true;
    options.force = true;
    auto status = RunTranslateCommand(t.run, std::move(options));
    if (out != nullptr) *out = t.out.str();
    if (err != nullptr) *err = t.err.str();
    // A failure carries both streams as well, so a failed comparison with "" prints the whole
    // story of the run.
    return status ? "" : status.error().Text() + "\n" + t.out.str() + t.err.str();
  }

  testsupport::TestProject project_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  Fake fake_;
  testsupport::FakeXcrun xcrun_fake_;
  platform::ScopedOverride<decltype(xcode::XcodeToolRunners::xcodebuild)> xcodebuild_;
  platform::ScopedOverride<decltype(xcode::XcodeToolRunners::command)> xcrun_;
};

TEST_F(XcodeTranslateTest, WritesThroughTheImportAndTheNextRunSendsNothing) {
  project_.WriteConfig(
      {.framework = "ios", .target_languages = {"de"}, .source_paths = {"App.xcodeproj"}});
  // Taken before the run, for the check below that the source language's table has not changed.
  const std::string source_table = project_.Read("App/en.lproj/Localizable.strings");
  std::string out;
  ASSERT_EQ(Translate(&out), "");
  ASSERT_EQ(fake_.import_runs(), 1) << out;
  const std::string xliff = fake_.imported_bundle()["Localized Contents/de.xliff"];
  EXPECT_EQ(Count(xliff, "<target>[de] Hello</target>"), 1u) << xliff;
  EXPECT_EQ(Count(xliff, "<target>[de] Bye &amp; thanks</target>"), 1u) << xliff;
  // One target for each of the four units, so none was left out and none written twice.
  EXPECT_EQ(Count(xliff, "<target>"), 4u) << xliff;
  EXPECT_EQ(project_.Read("App/en.lproj/Localizable.strings"), source_table);

  // Forgets the first run's requests, so the empty list below speaks for the second run alone. The
  // import count is not reset and has to stay at 1.
  service_.ClearRequests();
  ASSERT_EQ(Translate(&out), "");
  EXPECT_THAT(out, HasSubstr("No strings need translation"));
  EXPECT_TRUE(service_.RequestsTo("POST", "/api/v1/translate").empty());
  EXPECT_EQ(fake_.import_runs(), 1);
}

// A unit in a file block without "original" reads with the previous block's scope, but the
// import cannot place it: it counts as failed and is sent again, never recorded as done.
TEST_F(XcodeTranslateTest, AnUnplaceableUnitIsFailedNotDone) {
  fake_.units.push_back({.original = "", .id = "orphan", .source = "Lost"});
  project_.WriteConfig(
      {.framework = "ios", .target_languages = {"de"}, .source_paths = {"App.xcodeproj"}});
  std::string out;
  // One failed string beside four good ones does not make the command itself fail; the failure
  // shows only in the summary.
  ASSERT_EQ(Translate(&out), "");
  EXPECT_THAT(out, HasSubstr("1 failed")) << out;
  const std::string xliff = fake_.imported_bundle()["Localized Contents/de.xliff"];
  EXPECT_THAT(xliff, Not(HasSubstr("[de] Lost")));

  // Only the unplaced string goes out again, and it still finds no unit.
  service_.ClearRequests();
  // With the four placed strings done, the run has nothing left that it could import, so this time
  // the command returns an error. The output is filled in before that text is returned, so it can
  // still be printed below.
  EXPECT_THAT(Translate(&out), HasSubstr("no matching XLIFF translation units found"));
  auto requests = service_.RequestsTo("POST", "/api/v1/translate");
  ASSERT_EQ(requests.size(), 1u) << out;
  EXPECT_THAT(requests[0].body, HasSubstr("Lost"));
  EXPECT_THAT(requests[0].body, Not(HasSubstr("Hello")));
}

TEST_F(XcodeTranslateTest, FailedImportLeavesTheProjectAsItWas) {
  project_.WriteConfig(
      {.framework = "ios", .target_languages = {"de"}, .source_paths = {"App.xcodeproj"}});
  // Holds the files before the run; the loop below compares just these, so files added by the run
  // do not disturb it.
  const auto before = project_.Snapshot();
  fake_.import_mode = Fake::ImportMode::kChangesThenFails;
  std::string out;
  Translate(&out);
  EXPECT_THAT(out, HasSubstr("xcodebuild -importLocalizations failed for App.xcodeproj"));
  auto after = project_.Snapshot();
  // Only the run's own lockfile may have appeared: the project's files are as they were.
  for (const auto& [path, content] : before) {
    EXPECT_EQ(after[path], content) << path;
  }
  // The loop above cannot notice a new file, so the German table is looked for by name.
  EXPECT_FALSE(project_.Exists("de.lproj/Localizable.strings"));
}

TEST_F(XcodeTranslateTest, AFailingProjectIsSkippedWithOneWarning) {
  project_.Write("Broken/Broken.xcodeproj/project.pbxproj", "{}\n");
  project_.WriteConfig({.framework = "ios",
                        .target_languages = {"de"},
                        .source_paths = {"App.xcodeproj", "Broken/Broken.xcodeproj"}});
  Fake broken;
  broken.export_mode = Fake::ExportMode::kFailWithErrors;
  auto good = fake_.Runner();
  auto bad = broken.Runner();
  // Lies over the fixture's override for the rest of this test and picks a fake by the arguments:
  // a call that names "Broken" fails, the others reach the working fake. The lambda holds both
  // runners by reference, so they are declared before it.
  platform::ScopedOverride<decltype(xcode::XcodeToolRunners::xcodebuild)> runner(
      xcode::xcodeToolRunners().xcodebuild,
      [&](const std::string& dir, const std::vector<std::string>& args) {
        for (const std::string& arg : args) {
          if (arg.find("Broken") != std::string::npos) return bad(dir, args);
        }
        return good(dir, args);
      });
  std::string out, err;
  ASSERT_EQ(Translate(&out, &err), "");
  // The warning belongs on the error stream and appears once, while the run as a whole succeeds.
  EXPECT_EQ(Count(err, "WARNING: Skipped Xcode project (continuing with the rest):"), 1u) << err;
  EXPECT_THAT(err, HasSubstr("  Broken/Broken.xcodeproj: xcodebuild -exportLocalizations failed"));
  // The working project is still imported, although the other one could not be exported.
  EXPECT_EQ(fake_.import_runs(), 1);
  EXPECT_THAT(out, Not(HasSubstr("Broken.xcodeproj: exit status")));
}

}  // namespace
}  // namespace velkorin::commands
