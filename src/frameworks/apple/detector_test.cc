/*
 * Checks the detector on small folder trees built in temporary folders and on a fixture project in
 * the source tree. The DetectCase table drives whole runs of Detect, comparing score, paths and
 * languages together. Further tests call the helpers directly, so a broken skip or cover rule
 * shows up without the scoring around it. Lists are compared in order, which makes the sorting
 * part of what is tested.
 */
#include "frameworks/apple/detector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/common/files.h"

namespace velkorin::frameworks::apple {
namespace {

using testsupport::TempDir;

// A tree to build: paths ending in "/" are folders, the others files with `content`.
void Build(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& tree) {
  // For a folder the second string is ignored, so the trees give "" there.
  for (const auto& [path, content] : tree) {
    if (path.ends_with('/')) {
      dir.Mkdir(path);
    } else {
      dir.Write(path, content);
    }
  }
}

// One tree and the result expected from it. In a case without a confidence, the paths and
// languages are not compared and are left empty.
struct DetectCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> tree;
  std::optional<double> confidence;  // none: no result
  // Order counts: project folders come before resources where both are listed, so this need not be
  // one sorted list.
  std::vector<std::string> paths;
  std::vector<std::string> languages;
};

// Each case runs as a test of its own with a fresh folder, so trees can reuse names like
// "App.xcodeproj".
class DetectTest : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, ConfidencePathsAndLanguages) {
  const DetectCase& c = GetParam();
  TempDir dir;
  Build(dir, c.tree);
  std::optional<DetectionResult> got = IOSDetector().Detect(dir.path());
  if (!c.confidence) {
    EXPECT_FALSE(got.has_value());
    return;
  }
  // An assertion that ends the test, because the lines below dereference the result.
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->framework, "ios");
  EXPECT_EQ(got->confidence, *c.confidence);  // the terms are summed in this order, exactly
  EXPECT_EQ(got->default_paths, c.paths);
  EXPECT_EQ(got->detected_languages, c.languages);
}

// The resource scan goes by file and folder names alone, so this text has no influence on which
// tables it lists.
const char kTable[] = "\"k\" = \"v\";\n";
// Stands in the Swift files of the cases that expect the 0.45 for localized sources.
const char kLocalized[] = "Text(NSLocalizedString(\"k\", comment: \"\"))\n";

// GoogleTest finds this function through the type's namespace, so it has to stay in the same one
// as DetectCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }
// Confidences are written as sums because adding doubles rounds at each step, and a literal like
// 0.55 need not equal 0.0 + 0.2 + 0.1 + 0.25. The leading 0.0 stands for the absent project. Cases
// with 1.0 go over the limit: ProjectWithCatalog adds 0.5, 0.2, 0.45 and 0.1, which is 1.25. In
// SourcesWithoutProject the Feature folder holds both source and catalog, so it becomes the
// extraction folder and replaces its catalog in the list; the one in Other lies outside and stays.
INSTANTIATE_TEST_SUITE_P(
    Trees, DetectTest,
    testing::Values(DetectCase{"ProjectAlone", {{"App.xcodeproj/", ""}}, 0.5, {}, {}},
                    DetectCase{"OneEnglishTable",
                               {{"en.lproj/Localizable.strings", kTable}},
                               0.0 + 0.2 + 0.1 + 0.25,
                               {"en.lproj/Localizable.strings"},
                               {"en"}},
                    DetectCase{"LanguagesAsWritten",
                               {{"Base.lproj/", ""},
                                {"fr.lproj/Main.strings", kTable},
                                {"pt_BR.lproj/", ""},
                                {"xx-notalang!.lproj/", ""}},
                               0.0 + 0.2,
                               {},
                               {"fr", "pt_BR"}},
                    DetectCase{"ProjectWithCatalog",
                               {{"App.xcodeproj/", ""},
                                {"App/Localizable.xcstrings", "{}"},
                                {"App/en.lproj/InfoPlist.strings", kTable}},
                               1.0,
                               {"App.xcodeproj", "App/Localizable.xcstrings",
                                "App/en.lproj/InfoPlist.strings"},
                               {"en"}},
                    DetectCase{"ProjectWithoutCatalogListsOnlyResources",
                               {{"App.xcodeproj/", ""},
                                {"App/Info.plist", "<plist/>"},
                                {"App/en.lproj/Localizable.strings", kTable}},
                               0.5 + 0.2 + 0.2 + 0.1,
                               {"App/en.lproj/Localizable.strings"},
                               {"en"}},
                    DetectCase{"SourcesWithoutProject",
                               {{"Pkg/Sources/Feature/View.swift", kLocalized},
                                {"Pkg/Sources/Feature/Localizable.xcstrings", "{}"},
                                {"Other/Extra.xcstrings", "{}"}},
                               0.0 + 0.45 + 0.45 + 0.1,
                               {"Other/Extra.xcstrings", "Pkg/Sources/Feature"},
                               {}},
                    DetectCase{"SourcesWithoutCatalogResolveToTheirPackage",
                               {{"Pkg/Sources/A/View.swift", kLocalized},
                                {"App/Screens/Home.m", "NSLocalizedString(@\"k\", nil);"},
                                {"App/Screens/en.lproj/Localizable.strings", kTable}},
                               0.0 + 0.2 + 0.45 + 0.1 + 0.25,
                               {"App/Screens", "Pkg"},
                               {"en"}},
                    DetectCase{"EverySignal",
                               {{"App.xcodeproj/", ""},
                                {"App/Info.plist", "<plist/>"},
                                {"App/en.lproj/Localizable.strings", kTable},
                                {"App/Localizable.xcstrings", "{}"},
                                {"App/View.swift", kLocalized}},
                               1.0,
                               {"App.xcodeproj", "App/Localizable.xcstrings",
                                "App/en.lproj/Localizable.strings"},
                               {"en"}},
                    DetectCase{"HiddenAndDependencyProjectsAreNoProjects",
                               {{"Pods/Pods.xcodeproj/", ""},
                                {"build/Gen.xcodeproj/", ""},
                                {".hidden/H.xcodeproj/", ""},
                                {"a/b/Deep.xcodeproj/", ""},
                                {"Pods/x/en.lproj/Localizable.strings", kTable}},
                               std::nullopt,
                               {},
                               {}},
                    DetectCase{"InfoPlistAloneIsNothing",
                               {{"ios/Runner/Info.plist", "<plist/>"}},
                               std::nullopt,
                               {},
                               {}},
                    DetectCase{"Empty", {}, std::nullopt, {}, {}}),
    [](const testing::TestParamInfo<DetectCase>& info) { return info.param.name; });

// A root that does not exist gives no result, the same as an empty tree, rather than an error.
TEST(IOSDetectorTest, MissingRootAndName) {
  EXPECT_FALSE(IOSDetector().Detect("/nonexistent/velkorin/root").has_value());
  EXPECT_EQ(IOSDetector().Name(), "ios");
}

TEST(FindXcodeProjectPathsTest, RootAndOneLevelDown) {
  TempDir dir;
  // Each entry missing from the expected list breaks one rule: "ios/deeper" is a level too deep,
  // "Pods" and ".git" are skipped folders, and "file.xcodeproj" is a file.
  Build(dir, {{"App.xcodeproj/", ""},
              {"App.xcworkspace/", ""},
              {"ios/Runner.xcodeproj/", ""},
              {"ios/deeper/No.xcodeproj/", ""},
              {"Pods/Pods.xcodeproj/", ""},
              {".git/G.xcodeproj/", ""},
              {"file.xcodeproj", "not a folder"}});
  EXPECT_EQ(FindXcodeProjectPaths(dir.path()),
            (std::vector<std::string>{"App.xcodeproj", "App.xcworkspace", "ios/Runner.xcodeproj"}));
}

TEST(FindLocalizationResourcesTest, CountsEveryLprojFolder) {
  TempDir dir;
  // Base.lproj is counted but names no language, fr.lproj is counted and does, and the folder in
  // node_modules is never entered. That gives a count of 2 with one language.
  Build(dir, {{"Base.lproj/Main.strings", kTable},
              {"fr.lproj/Main.strings", kTable},
              {"node_modules/de.lproj/", ""}});
  LocalizationResources got = FindLocalizationResources(dir.path());
  EXPECT_EQ(got.lproj_count, 2);
  EXPECT_EQ(got.languages, std::vector<std::string>{"fr"});
  // The French table is absent, since only tables in Base.lproj and en.lproj are listed.
  EXPECT_EQ(got.paths, std::vector<std::string>{"Base.lproj/Main.strings"});
  EXPECT_TRUE(got.has_base_or_en_table);
}

// Covers the path helpers, which work on text alone and need no folder on disk.
TEST(CoveredPathsTest, ResourceFilesBelowListedFolders) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> want;
  } cases[] = {
      {{"A/x.strings"}, {"A/x.strings"}},
      {{".", "A/x.strings"}, {".", "A/x.strings"}},  // "." never covers anything
      {{"A", "A/B/x.xcstrings", "C/y.strings", "./A/z.stringsdict"}, {"A", "C/y.strings"}},
      {{"App.xcodeproj", "App.xcodeproj/x.strings"}, {"App.xcodeproj", "App.xcodeproj/x.strings"}},
      {{"A/", "A/x.strings", "Ab/y.strings"}, {"A/", "Ab/y.strings"}},
  };
  // In the third case "./A/z.stringsdict" is dropped because it is cleaned to "A/z.stringsdict"
  // before the lookup. In the last, "A/" covers as "A" yet is returned with its slash, and "Ab" is
  // a different folder.
  for (const Case& c : cases) EXPECT_EQ(DropPathsCoveredByDirectory(c.paths), c.want);
  EXPECT_EQ(UniqueSortedPaths({"b", "a", "b"}), (std::vector<std::string>{"a", "b"}));
  // No relative path leads from an absolute base to a relative target, so the target itself comes
  // back.
  EXPECT_EQ(DetectorRelativePath("/a", "b"), "b");
  // The trailing slash makes no difference: both sides name the same folder.
  EXPECT_EQ(DetectorRelativePath("/a/", "/a"), ".");
  EXPECT_TRUE(PathHasSegment("/x/Sources/y.swift", "Sources"));
  // An element must match whole; ending in "Sources" is not enough.
  EXPECT_FALSE(PathHasSegment("/x/MySources/y.swift", "Sources"));
}

TEST(DetectorSkipRuleTest, Names) {
  for (const char* skipped :
       {".hidden", "App.xcodeproj", "W.xcworkspace", "build", "DerivedData", "Pods", "Carthage",
        "node_modules", "vendor", ".swiftpm", "xcuserdata", "xcshareddata"}) {
    // The streamed name tells which entry of the loop failed.
    EXPECT_TRUE(DetectorShouldSkipDirectory(skipped)) << skipped;
  }
  // Unlike the adapter's rule, tests and bundles are searched.
  for (const char* entered : {"AppTests", "Resources.bundle", "Build", ""}) {
    // "Build" is entered because the comparison is case-sensitive.
    EXPECT_FALSE(DetectorShouldSkipDirectory(entered)) << entered;
  }
}

// Runs on files kept in the source tree, whose root comes in through a macro that the build has to
// define. Adding a catalog, an English table or a language folder to the fixture changes the lists
// expected here.
TEST(IOSDetectorTest, FixtureProject) {
  const std::string root = std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/apple-discovery";
  std::optional<DetectionResult> got = IOSDetector().Detect(root);
  ASSERT_TRUE(got.has_value());
  // Compares the whole result at once. "de" shows up only among the languages, as tables in a
  // de.lproj folder would not be listed as paths.
  EXPECT_EQ(*got, (DetectionResult{
                      "ios",
                      1.0,
                      {"App.xcodeproj", "App/Settings.xcstrings",
                       "App/en.lproj/Localizable.strings", "App/en.lproj/Localizable.stringsdict"},
                      {"de", "en"}}));
}

}  // namespace
}  // namespace velkorin::frameworks::apple
