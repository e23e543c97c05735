// The tools as this system runs them: the scheme and arguments of a localization run, the
// languages a project holds, and the sweep of old log folders.
#include "frameworks/apple/xcode/tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frameworks/adapter_test_support.h"
#include "frameworks/apple/xcode/xcode_test_support.h"
#include "tests/support/common/env.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

using fixtures::XcodeProjectFixture;
using ::testing::ElementsAre;
using Fake = testsupport::FakeXcodebuild;

// The path is relative and works because the fixture makes its temporary folder the working
// folder.
const XcodeProject kApp{"App.xcodeproj", ".", "project"};

TEST(XcodebuildArgsTest, SchemesLanguagesAndSafePaths) {
  XcodeProjectFixture fixture;
  // No case lists "App" itself. The first takes the non-test name that starts with it, the second
  // the first non-test name, the third the first of the test schemes, and the last the base name.
  struct Case {
    std::vector<std::string> schemes;
    std::string want;
  } cases[] = {{{"AppTests", "App-Staging", "Widget"}, "App-Staging"},
               {{"Foo", "BarTests"}, "Foo"},
               {{"AppTests", "AppUITests"}, "AppTests"},
               {{}, "App"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveProjectScheme(kApp, c.schemes), c.want);
  }
  // With one scheme listed, the arguments of a project hold no "-scheme".
  fixture.xcodebuild.schemes = {"App"};
  // The leading "-" of the path must come out as "./-". Of the six languages only fr and de
  // remain: the second fr is a repeat, and the other three are empty or unfit for a path.
  auto one = BuildXcodeLocalizationArgs({"-App.xcodeproj", ".", "project"}, "-exportLocalizations",
                                        "/tmp/x", {"fr", "de", "fr", "", "../evil", "-x"});
  ASSERT_TRUE(one.has_value());
  EXPECT_THAT(
      *one, ElementsAre("-exportLocalizations", "-project", "./-App.xcodeproj", "-localizationPath",
                        "/tmp/x", "-exportLanguage", "fr", "-exportLanguage", "de"));
  fixture.xcodebuild.list_mode = Fake::ListMode::kWorkspace;
  fixture.xcodebuild.schemes = {"Shop", "App", "AppTests"};
  // "App" equals the workspace's base name and wins over "Shop" and "AppTests". The language de
  // must not appear, since this is an import.
  auto workspace = BuildXcodeLocalizationArgs({"App.xcworkspace", ".", "workspace"},
                                              "-importLocalizations", "b", {"de"});
  ASSERT_TRUE(workspace.has_value());
  EXPECT_THAT(*workspace, ElementsAre("-importLocalizations", "-workspace", "App.xcworkspace",
                                      "-scheme", "App", "-localizationPath", "b"));
  // Output that is not JSON and a failed run look the same to the caller: an empty list.
  fixture.xcodebuild.list_mode = Fake::ListMode::kUnparsable;
  EXPECT_TRUE(ListXcodeSchemes(kApp).empty());
  fixture.xcodebuild.list_mode = Fake::ListMode::kFail;
  EXPECT_TRUE(ListXcodeSchemes(kApp).empty());

  // The folder adds fr after the regions en and de of the project file, while es below Pods must
  // not be found.
  fixture.dir().Write("fr.lproj/Main.strings", "");
  fixture.dir().Write("Pods/X/es.lproj/A.strings", "");
  EXPECT_THAT(DiscoverProjectLanguages(kApp), ElementsAre("en", "de", "fr"));
}

TEST(XcodeLogSweepTest, RemovesOnlyOldRealFoldersOfThisUser) {
  namespace fs = std::filesystem;
  // A temporary folder of the test's own: the sweep never reaches other processes' logs.
  test_util::TempDir private_temp;
  // Must be set before temp_directory_path is read, here and in the sweep, so that both see the
  // private folder.
  testsupport::ScopedEnv tmpdir("TMPDIR", private_temp.path());
  const fs::path temp = fs::temp_directory_path();
  test_util::TempDir outside;
  const fs::path old_dir = temp / "velkorin-xcodebuild-sweeptest-old";
  const fs::path fresh_dir = temp / "velkorin-xcodebuild-sweeptest-fresh";
  const fs::path link = temp / "velkorin-xcodebuild-sweeptest-link";
  fs::create_directories(old_dir);
  fs::create_directories(fresh_dir);
  outside.Write("keep.txt", "kept");
  fs::create_directory_symlink(outside.path(), link);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  // Set after the folders are filled, because adding a file would make a folder's time new again.
  fs::last_write_time(old_dir, old_time);
  fs::last_write_time(outside.path(), old_time);  // what the link leads to is old too
  // The age is measured on the clock the sweep is given.
  testsupport::FakeClock now(std::chrono::system_clock::now());
  SweepStaleXcodebuildLogs(now);
  EXPECT_FALSE(fs::exists(old_dir));
  EXPECT_TRUE(fs::exists(fresh_dir));
  EXPECT_TRUE(fs::exists(outside.Path("keep.txt")));
  // Moving the clock two days on makes the fresh folder old without touching it, and the link must
  // survive this sweep as well.
  testsupport::FakeClock two_days_on(std::chrono::system_clock::now() + std::chrono::hours(48));
  SweepStaleXcodebuildLogs(two_days_on);
  EXPECT_FALSE(fs::exists(fresh_dir));
  EXPECT_TRUE(fs::exists(outside.Path("keep.txt")));
  // Removes the link itself, not the folder it leads to.
  fs::remove(link);
  fs::remove_all(fresh_dir);
}

// A run that printed nothing leaves no empty log behind and points at none; one that printed
// something points at the log holding it.
TEST(XcodebuildRunFailureTest, PointsAtALogOnlyWhenTheRunPrinted) {
  namespace fs = std::filesystem;
  testsupport::FakeClock clock(std::chrono::system_clock::now());
  // Makes the folder before the first count. It is shared by the whole process and may already
  // hold logs, so the checks compare with the earlier count rather than with zero.
  clierror::Result<std::string> dir = EnsureXcodebuildLogDir(clock);
  ASSERT_TRUE(dir.has_value());
  auto logs = [&] { return std::distance(fs::directory_iterator(*dir), fs::directory_iterator()); };
  const auto before = logs();
  const clierror::Error cause = clierror::Plain("exit status 65");
  // White space alone counts as nothing printed, so the text ends at the cause.
  EXPECT_EQ(XcodebuildRunFailure(clock, "-exportLocalizations", "App.xcodeproj", cause, " \n"),
            "xcodebuild -exportLocalizations failed for App.xcodeproj: exit status 65");
  EXPECT_EQ(logs(), before);
  const std::string text =
      XcodebuildRunFailure(clock, "-importLocalizations", "App.xcodeproj", cause, "a: error: b\n");
  EXPECT_THAT(text,
              ::testing::StartsWith("xcodebuild -importLocalizations failed for "
                                    "App.xcodeproj: exit status 65\na: error: b\nFull log: "));
  EXPECT_EQ(logs(), before + 1);
  // The path is what follows the last ": " of the text; the file must hold the output unchanged,
  // with its final line break.
  EXPECT_EQ(testsupport::ReadFile(text.substr(text.rfind(": ") + 2)), "a: error: b\n");
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
