/*
 * Runs the detector on throwaway project trees and on the fixture project, then checks the path
 * and folder rules directly. The trees are made of empty files, which is enough because only names
 * and places decide the outcome. The table of cases covers the confidence sums and depth limits,
 * while the later tests cover the name of the root and the exact matching of folder names.
 */
#include "frameworks/android/detector.h"

#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"
#include "frameworks/android/android_test_support.h"

namespace velkorin::frameworks::android {
namespace {

using frameworks::test_util::TempDir;

TEST(AndroidDetectorTest, DetectCases) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<double> confidence;  // none: not an Android project
    std::vector<std::string> default_paths;
  };
  const std::string base = "app/src/main/res/values/strings.xml";
  // Several rows come in pairs on either side of a limit: a Gradle file one folder down counts and
  // two down does not; a manifest inside four folders (a/b/c/d) gives 0.8 and inside five stays at
  // 0.5. The last row keeps the Gradle file so that detection succeeds, which shows that each of
  // its string files is turned down, by a skipped folder or by its own path, and adds neither
  // confidence nor a default path.
  const Case cases[] = {
      {"only settings.gradle", {"settings.gradle"}, std::nullopt, {}},
      {"gradle file alone", {"build.gradle"}, 0.5, {}},
      {"gradle file one folder down", {"app/build.gradle.kts"}, 0.5, {}},
      {"gradle file two folders down", {"a/b/build.gradle"}, std::nullopt, {}},
      {"react native layout",
       {"android/build.gradle", "android/app/src/main/AndroidManifest.xml"},
       0.8,
       {}},
      {"base strings without manifest", {"build.gradle", base}, 0.7, {base}},
      {"manifest and base strings",
       {"build.gradle.kts", "app/src/main/AndroidManifest.xml", base,
        "lib/src/main/res/values/strings.xml"},
       1.0,
       {base, "lib/src/main/res/values/strings.xml"}},
      {"manifest four levels down", {"build.gradle", "a/b/c/d/AndroidManifest.xml"}, 0.8, {}},
      {"manifest five levels down", {"build.gradle", "a/b/c/d/e/AndroidManifest.xml"}, 0.5, {}},
      {"manifests in skipped folders",
       {"build.gradle", "build/AndroidManifest.xml", ".idea/AndroidManifest.xml"},
       0.5,
       {}},
      {"strings that are no base strings or in skipped folders",
       {"build.gradle", "app/build/res/values/strings.xml", "app/src/test/res/values/strings.xml",
        "app/src/debug/res/values/strings.xml", "app/.cache/res/values/strings.xml",
        "app/src/main/res/values-fr/strings.xml", "values/strings.xml", "res/values/arrays.xml",
        "app/src/androidTest/res/values/strings.xml", "node_modules/x/res/values/strings.xml"},
       0.5,
       {}},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so that files of one row cannot raise the confidence of the
    // next.
    TempDir root;
    for (const std::string& f : c.files) root.Write(f, "");
    auto result = AndroidDetector().Detect(root.path());
    // Has to be fatal: the lines below dereference both optionals, which is only valid once they
    // are known to agree.
    ASSERT_EQ(result.has_value(), c.confidence.has_value()) << c.name;
    if (!result) continue;
    EXPECT_EQ(result->framework, "android") << c.name;
    // The confidence can be a sum such as 0.5 + 0.2, so it is compared with a tolerance for
    // rounding.
    EXPECT_DOUBLE_EQ(result->confidence, *c.confidence) << c.name;
    EXPECT_EQ(result->default_paths, c.default_paths) << c.name;
    EXPECT_TRUE(result->detected_languages.empty());
  }
  EXPECT_EQ(AndroidDetector().Name(), "android");
}

// Names starting with "." are skipped only for folders met below the root. The root's own name is
// never tested, so a project kept in a hidden folder is still searched.
TEST(AndroidDetectorTest, DotNamedRootAndFixtureProject) {
  TempDir parent;
  std::string root = parent.Mkdir(".hidden-project");
  parent.Write(".hidden-project/build.gradle", "");
  parent.Write(".hidden-project/res/values/strings.xml", "");
  auto result = AndroidDetector().Detect(root);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->default_paths, std::vector<std::string>{"res/values/strings.xml"});

  auto fixture = AndroidDetector().Detect(android::test_util::FixtureDir());
  ASSERT_TRUE(fixture.has_value());
  EXPECT_DOUBLE_EQ(fixture->confidence, 1.0);
  EXPECT_EQ(fixture->default_paths,
            std::vector<std::string>{"app/src/main/res/values/strings.xml"});
}

TEST(AndroidDetectorTest, SkipRules) {
  for (const char* skipped : {".git", ".gradle", "build", "node_modules", "vendor", "third_party",
                              "external", "out", "dist", "debug", "test", "androidTest"}) {
    EXPECT_TRUE(android::ShouldSkipDirectory(skipped)) << skipped;
  }
  // Names match whole and by case: "Build" is not "build", and "tests" is not "test".
  for (const char* kept : {"Build", "tests", "app", "src", "main"}) {
    EXPECT_FALSE(android::ShouldSkipDirectory(kept)) << kept;
  }
  EXPECT_TRUE(android::IsBaseStringsResourcePath("res/values/strings.xml"));
  EXPECT_FALSE(android::IsBaseStringsResourcePath("res/values/arrays.xml"));
  // Without "res" above "values" the path is refused, even though the file name and its folder
  // fit.
  EXPECT_FALSE(android::IsBaseStringsResourcePath("values/strings.xml"));
  EXPECT_FALSE(android::IsBaseStringsResourcePath("res/values-fr/strings.xml"));
}

}  // namespace
}  // namespace velkorin::frameworks::android
