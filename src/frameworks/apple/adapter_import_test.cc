// The adapter's writes into Xcode projects: the bundle the import hands to xcodebuild, entries it
// refuses, and the rollback snapshot that undoes a failed import.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frameworks/adapter_test_support.h"
#include "frameworks/apple/adapter.h"
#include "frameworks/apple/xcode/xcode_test_support.h"
#include "frameworks/apple/xcode/xliff.h"

namespace velkorin::frameworks::apple {
namespace {

using ::testing::HasSubstr;
using xcode::MakeIOSXLIFFKey;
using xcode::fixtures::TargetsPerUnit;
using xcode::fixtures::XcodeProjectFixture;
using Fake = testsupport::FakeXcodebuild;

const std::string kStrings = "en.lproj/Localizable.strings";
const std::string kPlurals = "en.lproj/Plurals.stringsdict";

// The key carries the project, the scope (the table's path) and the unit id, and an update takes
// just the entries whose key names the project it is called for. An empty form marks a plain
// string; "one" or "other" sends the value to that form's unit, so "items" with "one" ends up in
// the unit items.one.
StringEntry Translation(std::string scope, std::string id, std::string value,
                        std::string form = "") {
  return StringEntry{.key = MakeIOSXLIFFKey("App.xcodeproj", scope, id),
                     .value = std::move(value),
                     .file = "App.xcodeproj",
                     .plural_form = std::move(form)};
}

TEST(XcodeImportTest, HandsXcodeOneTargetPerTranslatedUnitAndTheLocale) {
  XcodeProjectFixture fixture;
  IOSAdapter adapter(test_util::Services());
  adapter.SetExportLanguages("en", {"de"});
  ASSERT_TRUE(adapter.ExtractStrings({"App.xcodeproj"}).has_value());
  // The path has a trailing slash here, yet the result names the plain "App.xcodeproj", so both
  // spellings stand for one project. Of the five entries three find a unit, "unknown" has a proper
  // key but no unit, and "plain" has no XLIFF key at all and shows up neither in the count nor
  // among the unplaced.
  auto result = adapter.UpdateStrings(
      "App.xcodeproj/", "de",
      {Translation(kStrings, "greeting", "Hallo"), Translation(kPlurals, "items", "%d Ding", "one"),
       Translation(kPlurals, "items", "%d Dinge", "other"),
       Translation(kStrings, "unknown", "nirgends"),
       StringEntry{.key = "plain", .value = "ignored"}});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  // Plural forms count one by one: greeting, items.one and items.other make 3.
  EXPECT_EQ(result->updated, 3);
  EXPECT_EQ(result->files, std::vector<std::string>{"App.xcodeproj"});
  // The unit the export does not hold is reported, not recorded as written.
  EXPECT_EQ(result->unplaced,
            std::vector<std::string>{MakeIOSXLIFFKey("App.xcodeproj", kStrings, "unknown")});

  std::map<std::string, std::string> bundle = fixture.xcodebuild.imported_bundle();
  // The lookups below use operator[], which would quietly insert an empty text for a missing name,
  // so presence is asserted first.
  ASSERT_TRUE(bundle.contains("contents.json"));
  EXPECT_THAT(bundle["contents.json"], HasSubstr("\"targetLocale\": \"de\""));
  ASSERT_TRUE(bundle.contains("Localized Contents/de.xliff"));
  bool well_formed = false;
  std::map<std::string, int> targets =
      TargetsPerUnit(bundle["Localized Contents/de.xliff"], &well_formed);
  EXPECT_TRUE(well_formed);
  // The map gives the number of target elements per unit. farewell got no translation and must
  // stay without a target, while a 1 for the others shows that a target was added once and not
  // doubled.
  EXPECT_EQ(targets, (std::map<std::string, int>{
                         {"farewell", 0}, {"greeting", 1}, {"items.one", 1}, {"items.other", 1}}));
  // Copied before the lookup further down, which exports again and may add calls of its own. The
  // last argument is the path of the bundle that was imported.
  const std::vector<std::string> import_call = fixture.xcodebuild.calls().back();
  EXPECT_EQ(import_call[0], "-importLocalizations");
  // The working copy is gone; the cached export is untouched.
  EXPECT_FALSE(std::filesystem::exists(import_call.back()));

  // Imported translations show in the next export: German now holds them.
  auto held = adapter.GetExistingKeys({"App.xcodeproj"}, "de");
  ASSERT_TRUE(held.has_value());
  // The same three units that were counted as updated; farewell is still untranslated and so is
  // not held.
  EXPECT_EQ(held->size(), 3u);
}

TEST(XcodeImportTest, RefusesEntriesOfNoUnitOrAnotherProject) {
  XcodeProjectFixture fixture;
  IOSAdapter adapter(test_util::Services());
  // The key is well formed but names Other.xcodeproj, so after filtering by project nothing is
  // left to write. This has to be an error, as a silent success would hide that the translation
  // went nowhere.
  auto none = adapter.UpdateStrings(
      "App.xcodeproj", "de",
      {StringEntry{.key = MakeIOSXLIFFKey("Other.xcodeproj", kStrings, "greeting"), .value = "x"}});
  ASSERT_FALSE(none.has_value());
  EXPECT_THAT(none.error().Text(),
              testing::StartsWith("no XLIFF-formatted iOS translation keys were provided for "
                                  "App.xcodeproj"));
  // The next refusal comes one step later: the key fits the project now, but an export in this
  // format yields no unit that it matches.
  fixture.xcodebuild.export_mode = Fake::ExportMode::kXliff20;
  auto unmatched =
      adapter.UpdateStrings("App.xcodeproj", "de", {Translation(kStrings, "greeting", "Hallo")});
  ASSERT_FALSE(unmatched.has_value());
  EXPECT_THAT(unmatched.error().Text(),
              testing::StartsWith("no matching XLIFF translation units found for App.xcodeproj"));
  // Both refusals must come before xcodebuild gets to import, or the project could change for an
  // update that reports failure.
  EXPECT_EQ(fixture.xcodebuild.import_runs(), 0);
}

TEST(XcodeImportTest, FailedImportIsRolledBack) {
  XcodeProjectFixture fixture;
  // A catalog outside the project bundle, to show that the rollback leaves the files around the
  // project as they were too.
  fixture.dir().Write("Localizable.xcstrings", "{\n  \"sourceLanguage\" : \"en\"\n}\n");
  const std::string pbxproj = fixture.Read("App.xcodeproj/project.pbxproj");
  const std::string catalog = fixture.Read("Localizable.xcstrings");
  // The fake alters files first and then fails, which leaves the half-done state a rollback exists
  // for.
  fixture.xcodebuild.import_mode = Fake::ImportMode::kChangesThenFails;
  IOSAdapter adapter(test_util::Services());
  adapter.SetExportLanguages("en", {"de"});
  // The snapshot has to be taken before the update, while the files still have their old contents.
  // It covers the project as a whole, so an empty list of entries is enough.
  auto prepared = adapter.PrepareUpdate("App.xcodeproj", "de", {});
  // Two levels: the outer value says that preparing worked, the inner one that there is something
  // to roll back.
  ASSERT_TRUE(prepared.has_value() && prepared->has_value());
  EXPECT_EQ((*prepared)->scope_id, "ios-xcode:App.xcodeproj");
  // A second prepare for the same project shares the active snapshot; releasing it keeps the
  // first one registered.
  auto again = adapter.PrepareUpdate("./App.xcodeproj", "de", {});
  ASSERT_TRUE(again.has_value() && again->has_value());
  (*again)->release();

  auto imported =
      adapter.UpdateStrings("App.xcodeproj", "de", {Translation(kStrings, "greeting", "Hallo")});
  ASSERT_FALSE(imported.has_value());
  EXPECT_THAT(imported.error().Text(),
              testing::StartsWith("xcodebuild -importLocalizations failed for App.xcodeproj: exit "
                                  "status 65\n"));
  // Checks that the failed import really left its traces. Without these two assertions the
  // comparisons after the rollback would also pass if nothing had ever changed.
  ASSERT_TRUE(std::filesystem::exists(fixture.dir().Path("de.lproj/Localizable.strings")));
  ASSERT_NE(fixture.Read("App.xcodeproj/project.pbxproj"), pbxproj);

  // Works although the second handle was released above, so the snapshot lives on while the first
  // handle is held.
  ASSERT_TRUE((*prepared)->rollback().has_value());
  EXPECT_FALSE(std::filesystem::exists(fixture.dir().Path("de.lproj/Localizable.strings")));
  // The rollback removes the file the import created but leaves the new, now empty folder in
  // place.
  EXPECT_TRUE(std::filesystem::is_directory(fixture.dir().Path("de.lproj")));
  EXPECT_EQ(fixture.Read("App.xcodeproj/project.pbxproj"), pbxproj);
  EXPECT_EQ(fixture.Read("Localizable.xcstrings"), catalog);
  (*prepared)->release();  // after a rollback, nothing more to do
}

TEST(XcodeSnapshotTest, ResourcePathsNeedNoSnapshot) {
  IOSAdapter adapter(test_util::Services());
  for (const char* path : {"App/en.lproj/L.strings", "App/L.xcstrings"}) {
    auto none = adapter.PrepareUpdate(path, "de", {});
    // Success with an empty inner value means that no snapshot is needed, which callers must tell
    // apart from an error.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value()) << path;
  }
  // No snapshot was prepared under this scope id, and asking to spill it still counts as success.
  EXPECT_TRUE(adapter.EnsureXcodeSnapshotSpilled("ios-xcode:None.xcodeproj", "x").has_value());
}

}  // namespace
}  // namespace velkorin::frameworks::apple
