/*
 * Runs both detectors on small projects built in temporary folders and on the fixture projects,
 * and compares the whole result: framework, confidence, catalog paths and languages. The table
 * test writes the files and folders of a case, calls both detectors on the same root, and expects
 * that at most one of them answers. A second group of checks goes straight to the manifest
 * helpers, where a null or missing package.json behaves differently than through a detector.
 */
#include "frameworks/i18next/react_detector.h"

#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"
#include "frameworks/i18next/project.h"
#include "frameworks/i18next/react_native_detector.h"

namespace velkorin::frameworks::i18next {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Both arguments are pasted in as JSON text, so they must be valid JSON values; the default gives
// an empty "devDependencies" object.
std::string Manifest(std::string dependencies, std::string dev_dependencies = "{}") {
  return R"({"name": "app", "dependencies": )" + dependencies + R"(, "devDependencies": )" +
         dev_dependencies + "}";
}

std::optional<DetectionResult> Result(std::string framework, double confidence,
                                      std::vector<std::string> paths = {},
                                      std::vector<std::string> languages = {}) {
  return DetectionResult{std::move(framework), confidence, std::move(paths), std::move(languages)};
}

// `files` are written with their contents and `dirs` are made empty, for signals that need a
// folder and no catalog. A nullopt expects no match from that detector.
struct Case {
  const char* name;
  Files files;
  std::vector<std::string> dirs;
  std::optional<DetectionResult> react;
  std::optional<DetectionResult> react_native;
};

TEST(ReactDetectorsTest, ConfidenceSumsPathsAndLanguages) {
  // The first case reaches 0.7 with react-dom, then 0.1 each for "src", "public" and react-intl;
  // the two folders exist because catalogs lie in them. Its de/nested/deep.json is too deep, and
  // "translation.json" and the folder "common" carry no language name, so none of the three files
  // is listed. The React Native case with every signal sums 0.6 for expo, 0.1 for app.json, 0.1
  // for the metro config, 0.2 for the two platform folders and 0.1 for localization, about 1.1,
  // and is capped at 1.0.
  const Case cases[] = {
      {"react with every signal",
       {{"package.json",
         Manifest(R"({"react": "^18", "react-dom": "^18"})", R"({"react-intl": "6"})")},
        {"public/locales/en/translation.json", "{}"},
        {"public/locales/de/translation.json", "{}"},
        {"public/locales/de/common.json", "{}"},
        {"public/locales/de/nested/deep.json", "{}"},
        {"public/locales/translation.json", "{}"},
        {"public/locales/common/x.json", "{}"},
        {"src/locales/pt_BR.json", "{}"},
        {"src/locales/en-US/app.json", "{}"}},
       {},
       Result("react", 0.9999999999999999,
              {"public/locales/de/common.json", "public/locales/de/translation.json",
               "public/locales/en/translation.json", "src/locales/en-US/app.json",
               "src/locales/pt_BR.json"},
              {"de", "en", "en-US", "pt_BR"}),
       std::nullopt},
      {"bare react",
       {{"package.json", Manifest(R"({"react": "18"})")}},
       {},
       Result("react", 0.5),
       std::nullopt},
      {"react with src and i18next only",
       {{"package.json", Manifest(R"({"react": "18", "i18next": "23", "react-i18next": "13"})")}},
       {"src"},
       Result("react", 0.7),
       std::nullopt},
      {"react native with every signal",
       {{"package.json", Manifest(R"({"react": "18", "react-native": "0.73", "expo": "50",
                                      "react-native-localize": "3", "expo-localization": "14"})")},
        {"app.json", "{}"},
        {"metro.config.ts", ""},
        {"assets/i18n/fr.json", "{}"}},
       {"ios", "android"},
       std::nullopt,
       Result("react-native", 1.0, {"assets/i18n/fr.json"}, {"fr"})},
      {"react native without react, expo localization only",
       {{"package.json", Manifest("{}", R"({"react-native": "*", "expo-localization": null})")},
        {"metro.config.js", ""}},
       {"android"},
       std::nullopt,
       Result("react-native", 0.7999999999999999)},
      {"dependencies that are not objects are passed over",
       {{"package.json", R"({"dependencies": ["react"], "devDependencies": {"react": "1"}})"}},
       {},
       Result("react", 0.5),
       std::nullopt},
      {"manifest that is an array",
       {{"package.json", R"([{"dependencies": {"react": "1"}}])"}},
       {},
       std::nullopt,
       std::nullopt},
      {"manifest that is not JSON", {{"package.json", "{"}}, {}, std::nullopt, std::nullopt},
      {"manifest that is null", {{"package.json", "null"}}, {}, std::nullopt, std::nullopt},
      {"no manifest", {{"src/locales/en.json", "{}"}}, {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    test_util::TempDir dir;
    for (const auto& [path, content] : c.files) dir.Write(path, content);
    for (const std::string& d : c.dirs) dir.Mkdir(d);
    std::optional<DetectionResult> react = ReactDetector().Detect(dir.path());
    std::optional<DetectionResult> native = ReactNativeDetector().Detect(dir.path());
    // Presence is asserted first, because the comparisons below dereference both optionals.
    ASSERT_EQ(react.has_value(), c.react.has_value()) << c.name;
    ASSERT_EQ(native.has_value(), c.react_native.has_value()) << c.name;
    // Compared exactly, as framework detection compares them.
    if (react) {
      EXPECT_EQ(*react, *c.react) << c.name << " " << react->confidence;
    }
    if (native) {
      EXPECT_EQ(*native, *c.react_native) << c.name << " " << native->confidence;
    }
  }

  test_util::TempDir dir;
  // A folder named package.json must count as no manifest.
  dir.Mkdir("package.json");
  EXPECT_FALSE(ReactDetector().Detect(dir.path()).has_value());
  EXPECT_EQ(ReactDetector().Name(), "react");
  EXPECT_EQ(ReactNativeDetector().Name(), "react-native");
}

TEST(ReactDetectorsTest, FixtureProjects) {
  const std::string fixtures = std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures";
  EXPECT_EQ(ReactDetector().Detect(fixtures + "/react"),
            Result("react", 0.9999999999999999,
                   {"public/locales/de/translation.json", "public/locales/en/translation.json"},
                   {"de", "en"}));
  EXPECT_FALSE(ReactNativeDetector().Detect(fixtures + "/react").has_value());
  EXPECT_EQ(ReactNativeDetector().Detect(fixtures + "/react-native"),
            Result("react-native", 0.8999999999999999,
                   {"src/locales/en.json", "src/locales/fr.json"}, {"en", "fr"}));
  EXPECT_FALSE(ReactDetector().Detect(fixtures + "/react-native").has_value());
}

TEST(ReactDetectorsTest, DependencyLookup) {
  // "a" has a null value and still counts as listed, while "c" is a top-level member outside both
  // dependency objects and does not.
  const nlohmann::json manifest = nlohmann::json::parse(
      R"({"dependencies": {"a": null}, "devDependencies": {"b": "1"}, "c": {}})");
  EXPECT_TRUE(HasNPMDependency(manifest, "a"));
  EXPECT_TRUE(HasNPMDependency(manifest, "b"));
  EXPECT_FALSE(HasNPMDependency(manifest, "c"));
  test_util::TempDir dir;
  auto null_manifest = ParsePackageJSON(dir.Write("package.json", "null"));
  ASSERT_TRUE(null_manifest.has_value());
  EXPECT_EQ(*null_manifest, nlohmann::json::object());
  // A missing file is an error here, whereas the null manifest above succeeds with an empty
  // object.
  EXPECT_FALSE(ParsePackageJSON(dir.Path("missing.json")).has_value());
}

}  // namespace
}  // namespace velkorin::frameworks::i18next
