// The adapter's export road: runs through the fake xcodebuild, the cache with its single flight,
// the entries and existing keys of an export, the failure text, and projects left out with a
// warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <thread>

#include "frameworks/adapter_test_support.h"
#include "frameworks/apple/adapter.h"
#include "frameworks/apple/xcode/tools.h"
#include "frameworks/apple/xcode/xcode_test_support.h"
#include "frameworks/apple/xcode/xliff.h"
#include "i18n/i18n.h"

namespace velkorin::frameworks::apple {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using xcode::FilterXcodebuildErrorOutput;
using xcode::MakeIOSXLIFFKey;
using xcode::XcodeProject;
using xcode::XcodeToolRunners;
using xcode::xcodeToolRunners;
using xcode::fixtures::XcodeProjectFixture;
using Fake = testsupport::FakeXcodebuild;

// The path is relative, so it resolves against the working folder. It is the same text the tests
// pass to ExtractStrings, and the first part of each id that Key builds.
const XcodeProject kApp{"App.xcodeproj", ".", "project"};

// Builds the id expected for a unit of App.xcodeproj, where `scope` is the unit's original file
// and `id` its unit id. For a plural entry the tests append the form themselves, as in
// Key(plurals, "items") + ".one".
std::string Key(std::string_view scope, std::string_view id) {
  return MakeIOSXLIFFKey("App.xcodeproj", scope, id);
}

TEST(XcodeExportCacheTest, ConcurrentRequestsShareOneRun) {
  XcodeProjectFixture fixture;
  IOSAdapter adapter(test_util::Services());
  // The hold has to be in place before the first caller starts; otherwise the run could finish
  // before the second caller asks, and the test would exercise the cache instead of the shared
  // flight.
  fixture.xcodebuild.Hold();
  auto first = std::async(std::launch::async, [&] { return adapter.CachedXcodeExport(kApp); });
  ASSERT_TRUE(fixture.xcodebuild.WaitStarted());
  auto second = std::async(std::launch::async, [&] { return adapter.CachedXcodeExport(kApp); });
  // A moment for the second caller to join the flight; had it come later, the cache would
  // answer it, so the count below holds either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fixture.xcodebuild.Release();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.has_value()) << a.error().Text();
  ASSERT_TRUE(b.has_value()) << b.error().Text();
  // Compares addresses, not contents: both callers must hold the very same export object.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(fixture.xcodebuild.export_runs(), 1);
  // Known regions ask for en and de; the export folder lives while the export is held.
  EXPECT_TRUE(std::filesystem::is_directory((*a)->dir() + "/de.xcloc"));
}

// Three requests against an unchanged project cost one run, since the failure itself is cached.
// Notes.txt is not part of the project's fingerprint, so writing it leaves that failure in place.
TEST(XcodeExportCacheTest, FailureIsKeptUntilACountedFileChanges) {
  XcodeProjectFixture fixture;
  IOSAdapter adapter(test_util::Services());
  fixture.xcodebuild.export_mode = Fake::ExportMode::kFailWithErrors;
  ASSERT_FALSE(adapter.CachedXcodeExport(kApp).has_value());
  ASSERT_FALSE(adapter.CachedXcodeExport(kApp).has_value());
  EXPECT_EQ(fixture.xcodebuild.export_runs(), 1);
  fixture.dir().Write("Notes.txt", "not counted");
  ASSERT_FALSE(adapter.CachedXcodeExport(kApp).has_value());
  EXPECT_EQ(fixture.xcodebuild.export_runs(), 1);
  // This edit is what makes the next request run again. Switching the fake's mode alone would
  // change nothing, because the cached failure would still answer.
  fixture.dir().Write("en.lproj/Localizable.strings", "\"greeting\" = \"Hello!\";\n");
  fixture.xcodebuild.export_mode = Fake::ExportMode::kXliff12;
  EXPECT_TRUE(adapter.CachedXcodeExport(kApp).has_value());
  EXPECT_EQ(fixture.xcodebuild.export_runs(), 2);
}

// The fake changes the project during each run, so no result matches the files it was made from.
// The cache tries three times and then returns an error rather than handing out a stale export.
TEST(XcodeExportCacheTest, ProjectEditedDuringEveryRunGivesUp) {
  XcodeProjectFixture fixture;
  IOSAdapter adapter(test_util::Services());
  fixture.xcodebuild.export_mode = Fake::ExportMode::kEditsProject;
  auto exported = adapter.CachedXcodeExport(kApp);
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error().Text(),
            "project changed while exporting localizations for App.xcodeproj; retry after edits "
            "settle");
  EXPECT_EQ(fixture.xcodebuild.export_runs(), 3);
  // None of the three export folders is left behind.
  int exports = 0;
  for (const std::vector<std::string>& call : fixture.xcodebuild.calls()) {
    if (call[0] != "-exportLocalizations") continue;
    ++exports;
    // The export folder is the argument that follows -localizationPath in the recorded call.
    EXPECT_FALSE(std::filesystem::exists(
        call[std::find(call.begin(), call.end(), "-localizationPath") - call.begin() + 1]));
  }
  // Without this count the loop above would also pass if no export call had been recorded at all.
  EXPECT_EQ(exports, 3);
}

// The folder's path is copied out so that it can be checked after the scope ends. Locals go in
// reverse order: first the caller's reference, then the adapter with its cached one, and with the
// last reference the folder must be gone.
TEST(XcodeExportCacheTest, ExportFolderGoesWithItsLastHolder) {
  std::string dir;
  {
    XcodeProjectFixture fixture;
    IOSAdapter adapter(test_util::Services());
    auto exported = adapter.CachedXcodeExport(kApp);
    ASSERT_TRUE(exported.has_value());
    dir = (*exported)->dir();
    ASSERT_TRUE(std::filesystem::is_directory(dir));
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

// One XLIFF version to read. `name` becomes the suffix of the generated test's name, so it must be
// unique and free of spaces and punctuation.
struct ReaderCase {
  std::string name;
  Fake::ExportMode mode;
};

class XLIFFReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// Both XLIFF versions must give the same entries in the same order; they differ in how many
// existing keys the source language's bundle yields.
TEST_P(XLIFFReaderTest, EntriesPluralBasesAndExistingKeys) {
  XcodeProjectFixture fixture;
  fixture.xcodebuild.export_mode = GetParam().mode;
  // A unit that ends in ".other" but has no ".one" beside it. It is expected to stay a plain
  // string under its full id, while items.one and items.other become two forms of the base key
  // "items".
  fixture.xcodebuild.units.push_back(
      {.original = "en.lproj/Plurals.stringsdict", .id = "total.other", .source = "%d total"});
  IOSAdapter adapter(test_util::Services());
  // Set before the first extraction, because the languages apply to the exports that come after
  // this call.
  adapter.SetExportLanguages("en", {"de"});
  auto entries = adapter.ExtractStrings({"App.xcodeproj"});
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  std::vector<std::string> ids;
  for (const StringEntry& e : *entries) {
    ids.push_back(model::UniqueID(e));
    EXPECT_EQ(e.file, "App.xcodeproj");
  }
  const std::string strings = "en.lproj/Localizable.strings";
  const std::string plurals = "en.lproj/Plurals.stringsdict";
  EXPECT_THAT(ids, ElementsAre(Key(strings, "farewell"), Key(strings, "greeting"),
                               Key(plurals, "items") + ".one", Key(plurals, "items") + ".other",
                               Key(plurals, "total.other")));
  // XML text cannot hold a bare ampersand, so this value shows that entities are decoded on the
  // way in.
  EXPECT_EQ((*entries)[0].value, "Bye & thanks");
  EXPECT_EQ((*entries)[1].comment, "Shown on start");
  EXPECT_EQ((*entries)[2].plural_form, "one");
  EXPECT_EQ((*entries)[4].plural_form, "");

  // The source language's bundle holds targets (XLIFF 1.2); German holds none yet.
  auto en = adapter.GetExistingKeys({"App.xcodeproj"}, "en");
  ASSERT_TRUE(en.has_value());
  EXPECT_EQ(en->size(), GetParam().mode == Fake::ExportMode::kXliff12 ? 5u : 0u);
  auto de = adapter.GetExistingKeys({"App.xcodeproj"}, "de");
  ASSERT_TRUE(de.has_value());
  EXPECT_EQ(de->size(), 0u);
  // The extraction and both listings of existing keys are answered from one cached export.
  EXPECT_EQ(fixture.xcodebuild.export_runs(), 1);
}

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of its raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Versions, XLIFFReaderTest,
                         ::testing::Values(ReaderCase{"Xliff12", Fake::ExportMode::kXliff12},
                                           ReaderCase{"Xliff20", Fake::ExportMode::kXliff20}),
                         [](const auto& info) { return info.param.name; });

// The export's entries carry the printf placeholders of the Apple formats' scan, then the XLIFF
// inline tags; an id written twice gives one entry.
TEST(XcodeExportEntriesTest, PlaceholdersOfTheFormatsThenInlineTags) {
  XcodeProjectFixture fixture;
  // Replaces the fixture's own units, so the single entry expected below can come from these two
  // alone.
  fixture.xcodebuild.units = {
      {.original = "en.lproj/Localizable.strings",
       .id = "moved",
       .source = "%1$@ moved <x id=\"1\"/>%d files &amp; 100%%"},
      {.original = "en.lproj/Localizable.strings", .id = "moved", .source = "repeat"},
  };
  IOSAdapter adapter(test_util::Services());
  auto entries = adapter.ExtractStrings({"App.xcodeproj"});
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  ASSERT_EQ(entries->size(), 1u);
  // The first of the two units wins, and "repeat" is dropped. The empty inline tag comes back as
  // an opening and closing pair, &amp; is decoded, and the escaped percent sign stays doubled.
  EXPECT_EQ((*entries)[0].value, "%1$@ moved <x id=\"1\"></x>%d files & 100%%");
  std::vector<std::string> patterns;
  for (const PlaceholderInfo& p : (*entries)[0].placeholders) patterns.push_back(p.pattern);
  // In the text the tag stands before %d, yet it is listed last, because the printf placeholders
  // are collected ahead of the inline tags. %% is no placeholder, and a tag's pattern is its
  // opening part alone.
  EXPECT_THAT(patterns, ElementsAre("%1$@", "%d", "<x id=\"1\">"));
}

TEST(XcodebuildFailureTest, ErrorLinesContinuationsCapAndLog) {
  std::string output = "noise\nApp.swift:1: error: broken\n  one\n  two\n  three\n  four\n";
  // An error line keeps at most three indented lines after it, so "four" is cut, and "noise"
  // before the first error is dropped.
  EXPECT_EQ(FilterXcodebuildErrorOutput(output),
            "App.swift:1: error: broken\n  one\n  two\n  three");
  // A blank line ends the continuation, even when indented text follows it.
  EXPECT_EQ(FilterXcodebuildErrorOutput("x: error: a\n    ^~~\n\n  indented after blank\n"),
            "x: error: a\n    ^~~");
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "f.swift:" + std::to_string(i) + ": error: e\n";
  std::string filtered = FilterXcodebuildErrorOutput(sixty);
  // Of the 60 errors, numbers 0 to 49 are kept, each followed by a newline. The closing note
  // reports the remaining 10 and has no newline of its own, which makes exactly 50.
  EXPECT_EQ(std::count(filtered.begin(), filtered.end(), '\n'), 50);
  EXPECT_THAT(filtered, HasSubstr("f.swift:49: error: e\n"));
  EXPECT_THAT(filtered, Not(HasSubstr("f.swift:50:")));
  EXPECT_THAT(filtered,
              testing::EndsWith(i18n::TWithData("ios.xcode.error.truncated", {{"Count", "10"}})));

  XcodeProjectFixture fixture;
  fixture.xcodebuild.export_mode = Fake::ExportMode::kFailWithErrors;
  IOSAdapter adapter(test_util::Services());
  auto exported = adapter.CachedXcodeExport(kApp);
  ASSERT_FALSE(exported.has_value());
  const std::string text = exported.error().Text();
  EXPECT_THAT(text, testing::StartsWith("xcodebuild -exportLocalizations failed for App.xcodeproj: "
                                        "exit status 65\nApp/View.swift:3:5: error: cannot find "
                                        "'Text' in scope\n    Text(\"Hi\")\n    ^~~~\n"
                                        "note: add an import\nReason: the build failed\n"
                                        "Full log: "));
  EXPECT_THAT(text, Not(HasSubstr("extra context line")));
  // 10 is the length of "Full log: ", so what remains is the path of the log.
  const std::string log = text.substr(text.rfind("Full log: ") + 10);
  // The message carries the filtered lines, while the log keeps the tool's whole output.
  EXPECT_EQ(testsupport::ReadFile(log), fixture.xcodebuild.failure_output);
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  // The mask drops the file-type bits. The log must be readable and writable by its owner alone,
  // and its folder closed to everyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(std::filesystem::path(log).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(XcodeProjectsTest, OneFailingProjectOfTwoIsAWarningGivenOnce) {
  XcodeProjectFixture fixture;
  fixture.dir().Write("Broken/Broken.xcodeproj/project.pbxproj", xcode::fixtures::kPbxproj);
  // The fake fails exports of the Broken project only.
  auto good = fixture.xcodebuild.Runner();
  testsupport::FakeXcodebuild broken;
  broken.export_mode = Fake::ExportMode::kFailWithErrors;
  auto bad = broken.Runner();
  // Replaces the runner for the whole process until the end of the test. The lambda holds `good`
  // and `bad` by reference, so both are declared before it and outlive it.
  platform::ScopedOverride<decltype(XcodeToolRunners::xcodebuild)> runner(
      xcodeToolRunners().xcodebuild,
      [&](const std::string& dir, const std::vector<std::string>& args) {
        for (const std::string& arg : args) {
          if (arg.find("Broken") != std::string::npos) return bad(dir, args);
        }
        return good(dir, args);
      });
  IOSAdapter adapter(test_util::Services());
  // The second round meets the same failure again, yet the queue below must hold a single warning.
  // The 4 entries of each round come from App.xcodeproj.
  for (int round = 0; round < 2; ++round) {
    auto entries = adapter.ExtractStrings({"App.xcodeproj", "Broken/Broken.xcodeproj"});
    ASSERT_TRUE(entries.has_value()) << entries.error().Text();
    EXPECT_EQ(entries->size(), 4u);
  }
  std::vector<PartialExtractionWarning> warnings = adapter.DrainExtractionWarnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].path, "Broken/Broken.xcodeproj");
  EXPECT_EQ(warnings[0].header_key, "ios.xcode.export.skipped_project");
  EXPECT_THAT(i18n::T(warnings[0].header_key), HasSubstr("Skipped Xcode project"));
  EXPECT_TRUE(adapter.DrainExtractionWarnings().empty());

  // Both failing: one error naming each project, no warning.
  fixture.xcodebuild.export_mode = Fake::ExportMode::kFailWithErrors;
  // A new adapter is needed because the first one has a good export of App.xcodeproj cached, so
  // the changed mode would not reach it.
  IOSAdapter fresh(test_util::Services());
  auto failed = fresh.ExtractStrings({"App.xcodeproj", "Broken/Broken.xcodeproj"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().Text(), testing::StartsWith("App.xcodeproj: xcodebuild"));
  EXPECT_THAT(failed.error().Text(), HasSubstr("\nBroken/Broken.xcodeproj: xcodebuild"));
  EXPECT_TRUE(fresh.DrainExtractionWarnings().empty());
}

// No fixture is created here, so the default runners stay in place. The expected texts are the
// refusals given on a platform other than macOS.
TEST(XcodeProjectsTest, WithoutXcodeTheDefaultRunnersRefuse) {
  test_util::TempDir dir;
  testsupport::ScopedChdir chdir(dir.path());
  dir.Write("App.xcodeproj/project.pbxproj", xcode::fixtures::kPbxproj);
  IOSAdapter adapter(test_util::Services());
  auto extracted = adapter.ExtractStrings({"App.xcodeproj"});
  ASSERT_FALSE(extracted.has_value());
  // The project is named twice: once by the prefix that extraction puts before each failed
  // project, and once by the export's own failure text.
  EXPECT_THAT(extracted.error().Text(),
              testing::StartsWith("App.xcodeproj: xcodebuild -exportLocalizations failed for "
                                  "App.xcodeproj: xcodebuild is only available on macOS"));
  // The runner printed nothing: no log is written, and none is pointed at.
  EXPECT_THAT(extracted.error().Text(), Not(HasSubstr("Full log")));
  EXPECT_THAT(extracted.error().Text(), testing::EndsWith("Xcode-based iOS localization"));
  platform::RunResult xcrun = xcodeToolRunners().command(".", "xcrun", {"xcstringstool"});
  // The refusal arrives as a failed status, so the tool never got as far as an exit code.
  ASSERT_FALSE(xcrun.status.has_value());
  EXPECT_THAT(xcrun.status.error().Text(), HasSubstr("xcrun is only available on macOS"));
}

}  // namespace
}  // namespace velkorin::frameworks::apple
