/*
 * Exercises signal detection, source collection, both caches and the tree fingerprint on real
 * files in temporary folders. The cache tests set modification times by hand and swap content for
 * text of equal length, which leaves the fingerprint as it was. An answer that still shows the old
 * signals then proves that the file was not read again, and moving the time or size proves the
 * opposite.
 */
#include "frameworks/apple/xcode/source_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/common/env.h"
#include "tests/support/common/files.h"

namespace velkorin::frameworks::apple::xcode {
namespace {

using testsupport::TempDir;

// Gives `path` a fixed modification time, so that a test decides what changed, not the clock.
void SetModTime(const std::string& path, time_t seconds) {
  // The first element is the access time and the second the modification time, the one a
  // fingerprint uses.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // A failing ASSERT returns from the enclosing function, so this helper must return void, and its
  // caller carries on after a failure.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Rewrites `path` with `content` of the same length and puts its time back: a change that no
// fingerprint sees, so a result that still reflects the old content was served from the cache.
void RewriteUnseen(const std::string& path, const std::string& content, time_t seconds) {
  // Size is part of the fingerprint, so a different length would be noticed and defeat the
  // purpose. The old content has to be measured before it is overwritten.
  ASSERT_EQ(testsupport::ReadFile(path).size(), content.size());
  testsupport::WriteFile(path, content);
  // Has to come last, since writing the file sets a new modification time.
  SetModTime(path, seconds);
}

TEST(SourceSignalsTest, EachPatternSetsItsFlag) {
  // The last row holds near misses: Text as a variable name, a longer identifier that ends in
  // NSLocalizedString, and a verbatim Text.
  struct Case {
    const char* name;
    const char* source;
    SourceSignals want;
  } cases[] = {
      {"ns",
       R"(label.text = NSLocalizedStringFromTable("k", "T", ""))",
       {.ns_localized_string = true}},
      {"ns plain", R"(NSLocalizedString ("k", comment: ""))", {.ns_localized_string = true}},
      {"string localized", R"(let s = String( localized : "Hi"))", {.string_localized = true}},
      {"attributed", R"(AttributedString(localized: "Hi"))", {.string_localized = true}},
      {"resource", "let r: LocalizedStringResource = \"k\"", {.localized_string_resource = true}},
      {"key", "func f(_ k: LocalizedStringKey) {}", {.localized_string_key = true}},
      {"text literal", R"(Text("Hello"))", {.swift_ui = true}},
      {"modifier", R"(.navigationTitle( "Inbox"))", {.swift_ui = true}},
      {"labelled",
       R"(.searchable(text: $query, placement: .automatic(x), prompt: "Find"))",
       {.swift_ui = true}},
      {"none", R"(let Text = "Text"; print(MyNSLocalizedString); Text(verbatim: x))", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Every row overwrites the same file, which works because the function under test keeps no
    // cache.
    const std::string path = dir.Write("File.swift", c.source);
    // Comparing whole structs also catches a pattern that sets a flag too many.
    EXPECT_EQ(DetectSourceSignalsUncached(path), c.want) << c.name;
  }
  EXPECT_EQ(DetectSourceSignalsUncached(dir.Path("missing.swift")), SourceSignals{});
}

TEST(SourceSignalsTest, CollectsGivenSourcesAndLocalizedOnesBelowGivenFolders) {
  TempDir dir;
  dir.Write("App/Localized.swift", "Text(\"Hi\")\n");
  dir.Write("App/Plain.m", "int x;\n");
  // Contains a call, but its extension keeps it out.
  dir.Write("App/Notes.txt", "NSLocalizedString(\n");
  dir.Write("App/UnitTests/Check.swift", "Text(\"Hi\")\n");
  dir.Write("App/Pods/Dep.swift", "Text(\"Hi\")\n");
  // Same folder name as the one skipped below App, but passed as a root further down, so its file
  // is collected.
  dir.Write("UnitTests/Own.swift", "Text(\"Hi\")\n");
  // Lets the test pass relative paths and expect relative results.
  testsupport::ScopedChdir in(dir.path());

  SourceSignalCache cache;
  // Localized.swift is both given and found below App, yet listed once. Plain.m makes no call and
  // is there because it was named itself. The empty and the missing path are dropped.
  EXPECT_EQ(
      cache.CollectLocalizationSourceFiles(
          {"App", "App/Plain.m", "App/Localized.swift", "", "missing.swift", "UnitTests"}),
      (std::vector<std::string>{"App/Localized.swift", "App/Plain.m", "UnitTests/Own.swift"}));
}

TEST(SourceSignalCacheTest, FilesAreReadAgainOnlyWhenTheyChange) {
  TempDir dir;
  const std::string path = dir.Write("View.swift", "Text(\"Hi\")\n");
  SetModTime(path, 1'000'000);
  SourceSignalCache cache;
  EXPECT_TRUE(cache.DetectSourceSignals(path).swift_ui);

  // Both texts are 11 bytes long, so size and time stay equal while the call disappears.
  RewriteUnseen(path, "let x = 1;\n", 1'000'000);
  EXPECT_TRUE(cache.DetectSourceSignals(path).swift_ui) << "an unchanged fingerprint is cached";
  // One second is enough, because fingerprints are compared for equality and the size is still 11.
  SetModTime(path, 1'000'001);
  EXPECT_FALSE(cache.DetectSourceSignals(path).Any()) << "a newer file is read again";
  // The second read replaced the entry under the same key.
  EXPECT_EQ(cache.FileEntries(), 1u);

  // Without a file there is no fingerprint, and that is the case in which the cache erases the
  // entry.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_FALSE(cache.DetectSourceSignals(path).Any());
  EXPECT_EQ(cache.FileEntries(), 0u) << "a vanished file leaves the cache";
}

TEST(SourceSignalCacheTest, TreesAreWalkedAgainOnlyAfterASourceOrCatalogChange) {
  TempDir dir;
  const std::string view = dir.Write("App/View.swift", "Text(\"Hi\")\n");
  SetModTime(view, 1'000'000);
  SourceSignalCache cache;
  const LocalizationSignalScan first = cache.ScanLocalizationSignals(dir.path());
  EXPECT_TRUE(first.has_source_extraction);
  EXPECT_FALSE(first.has_string_catalog);
  EXPECT_TRUE(first.signals.swift_ui);

  // A new JSON file and an unseen rewrite of the source: the cached scan stands.
  dir.Write("App/config.json", "{}");
  RewriteUnseen(view, "let x = 1;\n", 1'000'000);
  EXPECT_EQ(cache.ScanLocalizationSignals(dir.path()), first);
  EXPECT_EQ(cache.ScanLocalizationSignals(dir.path() + "/"), first) << "keyed by cleaned root";

  // A new catalog makes the next scan walk again (and read the changed source).
  dir.Write("App/Localizable.xcstrings", "{}");
  // The catalog raises the file count from 1 to 2, so the tree entry no longer matches.
  const LocalizationSignalScan second = cache.ScanLocalizationSignals(dir.path());
  EXPECT_TRUE(second.has_string_catalog);
  // The new walk asks the per-file cache, whose entry for View.swift still matches in time and
  // size. The flag therefore comes from the old text, although the file on disk has no call left.
  EXPECT_TRUE(second.has_source_extraction) << "the file entry is still valid for its fingerprint";

  // Editing the source does too.
  testsupport::WriteFile(view, "let x = 2 // no calls\n");
  // The source grew from 11 to 22 bytes and has a new time, so both its file entry and the tree
  // entry are out of date.
  const LocalizationSignalScan third = cache.ScanLocalizationSignals(dir.path());
  EXPECT_TRUE(third.has_string_catalog);
  EXPECT_FALSE(third.has_source_extraction);
  EXPECT_FALSE(third.signals.Any());
  // Several fingerprints of one root, also spelled with a trailing slash, leave a single entry.
  EXPECT_EQ(cache.TreeEntries(), 1u);

  // The free-standing scan reads everything every time.
  EXPECT_EQ(ScanLocalizationSignals(dir.path()), third);
}

TEST(SignalTreeFingerprintTest, CountsCatalogsAndSourcesOutsideSkippedFolders) {
  TempDir dir;
  dir.Write("A.swift", "12345");
  dir.Write("B.xcstrings", "123");
  dir.Write("C.json", "1234567");
  // This file and the one in AppTests keep their current times, so counting either would also push
  // the latest time past 5000.
  dir.Write("build/D.swift", "1");
  dir.Write("AppTests/E.swift", "1");
  const std::string latest = dir.Write("Sub/F.h", "12");
  SetModTime(dir.Path("A.swift"), 1'000);
  SetModTime(dir.Path("B.xcstrings"), 3'000);
  SetModTime(latest, 5'000);
  // The newest of the files dated by hand, yet the expected latest time is 5000, because a JSON
  // file is not looked at.
  SetModTime(dir.Path("C.json"), 9'000);
  SignalTreeFingerprint got = FingerprintSignalTree(dir.path());
  EXPECT_EQ(got.file_count, 3);
  // A.swift, B.xcstrings and F.h add up as 5 + 3 + 2.
  EXPECT_EQ(got.total_size, 10);
  EXPECT_EQ(got.latest_mod_time, FileTime(std::chrono::seconds(5'000)));

  EXPECT_FALSE(FingerprintSignalFile(dir.path()).has_value()) << "a folder";
  EXPECT_FALSE(FingerprintSignalFile(dir.Path("missing.swift")).has_value());
  EXPECT_EQ(FingerprintSignalFile(dir.Path("A.swift"))->size, 5);
}

}  // namespace
}  // namespace velkorin::frameworks::apple::xcode
