/*
 * Writes small projects into a TempDir, runs FlutterDetector on the folder and compares the
 * confidence, catalog paths and languages it reports. The manifest decides first whether there is
 * a result at all, so the later tests write kFlutterManifest before they look at scores or
 * catalogs. FixtureProject reads the repository's fixture instead, and two functions behind the
 * detector, the file name reader and the folder listing, are also called directly.
 */
#include "frameworks/flutter/detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"
#include "frameworks/flutter/flutter_test_support.h"

namespace velkorin::frameworks::flutter {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The smallest manifest these tests use for a detected project. It ends with a line feed so that a
// test can append another top-level section to it.
constexpr char kFlutterManifest[] =
    "name: app\n"
    "dependencies:\n"
    "  flutter:\n"
    "    sdk: flutter\n";

TEST(FlutterDetectorTest, NeedsAManifestNamingFlutter) {
  struct Case {
    const char* name;
    const char* manifest;  // null: no manifest
    bool detected;
  };
  // Detection needs flutter as a mapping key: a list item does not count, while a key with an
  // empty value does. The last two cases differ only in quoting, since the plain 1 is a YAML
  // number and '1' is a string.
  const Case kCases[] = {
      {"no manifest", nullptr, false},
      {"flutter dependency", kFlutterManifest, true},
      {"flutter only under environment",
       "name: x\nenvironment:\n  sdk: '>=3.0.0'\n  flutter: any\n", true},
      {"flutter key with an empty value", "dependencies:\n  flutter:\n", true},
      {"null dependencies, no flutter in environment",
       "dependencies:\nenvironment:\n  sdk: '>=3.0.0'\n", false},
      {"a Dart package", "name: x\ndependencies:\n  http: ^1.0.0\n", false},
      {"flutter as a list item", "dependencies:\n  - flutter\n", false},
      {"not YAML", "dependencies: [flutter\n", false},
      {"no mapping at the root", "- flutter\n", false},
      {"empty manifest", "", false},
      {"repeated key", "dependencies:\n  flutter: any\ndependencies:\n  flutter: any\n", false},
      {"a number key makes dependencies no string mapping",
       "dependencies:\n  flutter: any\n  1: x\n", false},
      {"a quoted number key is a string", "dependencies:\n  flutter: any\n  '1': x\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test_util::TempDir dir;
    // A null manifest leaves the folder empty, while "" writes an empty file, so absent and empty
    // manifests are tested apart.
    if (c.manifest != nullptr) dir.Write("pubspec.yaml", c.manifest);
    std::optional<DetectionResult> result = FlutterDetector().Detect(dir.path());
    EXPECT_EQ(result.has_value(), c.detected);
    if (result) {
      EXPECT_EQ(result->framework, "flutter");
    }
  }
  EXPECT_EQ(FlutterDetector().Name(), "flutter");
}

TEST(FlutterDetectorTest, ConfidenceSumsInDoublePrecision) {
  struct Case {
    const char* name;
    std::vector<const char*> dirs;
    bool localization_package;
    double want;
  };
  // The score starts at 0.5 and each signal here adds 0.1. In doubles 0.7 + 0.1 gives
  // 0.7999999999999999, so all five signals end at 0.9999999999999999 and not at 1.0. The
  // comparison is exact, so rounding or summing in float would fail.
  const Case kCases[] = {
      {"every signal", {"lib", "android", "ios", "web"}, true, 0.9999999999999999},
      {"every signal but lib", {"android", "ios", "web"}, true, 0.8999999999999999},
      {"manifest only", {}, false, 0.5},
      {"lib and one platform", {"lib", "ios"}, false, 0.7},
      {"desktop folder", {"lib", "windows"}, false, 0.7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test_util::TempDir dir;
    std::string manifest = kFlutterManifest;
    // The package sits under dev_dependencies, which shows that the signal is not tied to the
    // dependencies section.
    if (c.localization_package) manifest += "dev_dependencies:\n  flutter_localizations: any\n";
    dir.Write("pubspec.yaml", manifest);
    for (const char* d : c.dirs) dir.Mkdir(d);
    std::optional<DetectionResult> result = FlutterDetector().Detect(dir.path());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->confidence, c.want);
  }
}

TEST(FlutterDetectorTest, FindsCatalogsAndLanguagesInLocaleFolders) {
  test_util::TempDir dir;
  dir.Write("pubspec.yaml", kFlutterManifest);
  dir.Write("lib/l10n/app_en.arb", "{}");
  dir.Write("lib/l10n/app_de.arb", "{}");
  dir.Write("lib/l10n/app_pt_BR.arb", "{}");
  dir.Write("lib/l10n/README.md", "");
  dir.Write("lib/l10n/.arb", "{}");
  // The stem "notes" spells no language, so this file is missing from the expected paths although
  // its extension fits. APP_FR.ARB is missing because the extension match heeds letter case.
  dir.Write("lib/l10n/notes.json", "{}");
  dir.Write("lib/l10n/APP_FR.ARB", "{}");
  dir.Write("assets/translations/pt-BR/en.json", "{}");
  // Two levels below the locale folder, hence not listed; en.json, directly inside the
  // language-named pt-BR, is.
  dir.Write("assets/translations/pt-BR/deeper/x_fr.json", "{}");
  dir.Write("i18n/strings-es.json", "{}");
  dir.Write("i18n/notalanguage/a_it.json", "{}");

  std::optional<DetectionResult> result = FlutterDetector().Detect(dir.path());
  ASSERT_TRUE(result.has_value());
  EXPECT_THAT(result->default_paths,
              ElementsAre("assets/translations/pt-BR/en.json", "i18n/strings-es.json",
                          "lib/l10n/app_de.arb", "lib/l10n/app_en.arb", "lib/l10n/app_pt_BR.arb"));
  // The folder gives pt-BR and the file name pt_BR; both spellings stay, and "-" sorts before "_"
  // in byte order.
  EXPECT_THAT(result->detected_languages, ElementsAre("de", "en", "es", "pt-BR", "pt_BR"));
}

TEST(FlutterDetectorTest, LanguageOfAFileName) {
  struct Case {
    const char* file;
    const char* want;
  };
  // In app_pt_BR the last piece, BR, looks like a region, so pt is joined to it; 419 in app_es_419
  // counts as a region too.
  const Case kCases[] = {
      {"app_en.arb", "en"},         {"en.json", "en"},
      {"strings-de.json", "de"},    {"en_US.json", "en_US"},
      {"app_pt_BR.arb", "pt_BR"},   {"intl_en_US.arb", "en_US"},
      {"app_es_419.arb", "es_419"}, {"app-pt-BR.json", "pt-BR"},
      {"messages.arb", ""},         {".arb", ""},
      {"notes.json", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(ExtractLanguageFromFilename(c.file), c.want) << c.file;
}

// The expected score and lists mirror the fixture's folders and catalogs, so a change to the
// fixture needs a matching change here.
TEST(FlutterDetectorTest, FixtureProject) {
  std::optional<DetectionResult> result = FlutterDetector().Detect(flutter_test::FixtureDir());
  ASSERT_TRUE(result.has_value());
  // lib, android and ios folders and flutter_localizations, added in order.
  EXPECT_EQ(result->confidence, 0.6 + 0.1 + 0.1 + 0.1);
  EXPECT_THAT(result->default_paths, ElementsAre("lib/l10n/app_de.arb", "lib/l10n/app_en.arb"));
  EXPECT_THAT(result->detected_languages, ElementsAre("de", "en"));
}

TEST(FlutterDetectorTest, RelativeRootGivesRelativePaths) {
  test_util::TempDir dir;
  dir.Write("pubspec.yaml", kFlutterManifest);
  dir.Write("l10n/fr.json", "{}");
  // The trailing "/./" must not leak into the reported paths, which stay relative to the root.
  std::optional<DetectionResult> result = FlutterDetector().Detect(dir.path() + "/./");
  ASSERT_TRUE(result.has_value());
  EXPECT_THAT(result->default_paths, ElementsAre("l10n/fr.json"));
  EXPECT_THAT(FindFlutterTranslationFilesInDir(dir.Path("missing")), IsEmpty());
}

}  // namespace
}  // namespace velkorin::frameworks::flutter
