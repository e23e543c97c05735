/*
 * Checks detection on small projects built in temporary folders and on one fixture project. The
 * first test runs Detect from go.mod to score, paths and languages; the second calls
 * IsValidGoI18nFile alone, where the reason for accepting or refusing a file is easier to isolate.
 */
#include "frameworks/goi18n/detector.h"

#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"

namespace velkorin::frameworks::goi18n {
namespace {

constexpr char kGoMod[] =
    "module example.com/app\n\ngo 1.21\n\nrequire github.com/nicksnyder/go-i18n/v2 v2.4.0\n";
constexpr char kMessages[] = "[\n  {\n    \"id\": \"hi\",\n    \"translation\": \"Hi\"\n  }\n]";

TEST(GoI18nDetectorTest, ConfidenceSumsPathsAndLanguages) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<DetectionResult> want;
  };
  auto result = [](double confidence, std::vector<std::string> paths,
                   std::vector<std::string> languages) {
    return std::optional<DetectionResult>(
        DetectionResult{"go-i18n", confidence, std::move(paths), std::move(languages)});
  };
  // In the first case, active.json names no language, fr/x.json lies in a subfolder and
  // locale/es.json in a folder of lower priority, so only de.json and en.json count. In the
  // second, "locale" comes before "i18n" and wins although it has no messages, which gives 0.7 +
  // 0.2 = 0.8999999999999999 and no paths.
  const Case cases[] = {
      {"folder with message files",
       {{"go.mod", kGoMod},
        {"translations/en.json", kMessages},
        {"translations/de.json", "[]"},
        {"translations/active.json", kMessages},
        {"translations/fr/x.json", kMessages},
        {"locale/es.json", kMessages}},
       result(0.9999999999999999, {"translations/de.json", "translations/en.json"}, {"de", "en"})},
      {"first folder found wins",
       {{"go.mod", kGoMod}, {"i18n/en.json", kMessages}, {"locale/.keep", ""}},
       result(0.8999999999999999, {}, {})},
      {"toml accepted unread, language as written",
       {{"go.mod", kGoMod}, {"locales/pt_BR.toml", "not json at all"}},
       result(0.9999999999999999, {"locales/pt_BR.toml"}, {"pt_BR"})},
      {"no folder", {{"go.mod", kGoMod}}, result(0.7, {}, {})},
      {"module not named",
       {{"go.mod", "module x\n\nrequire golang.org/x/text v0.14.0\n"},
        {"locales/en.json", kMessages}},
       std::nullopt},
      {"no go.mod", {{"locales/en.json", kMessages}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new folder per case keeps one case's go.mod and translation folders from changing the next
    // one's result.
    test_util::TempDir dir;
    for (const auto& [path, content] : c.files) dir.Write(path, content);
    std::optional<DetectionResult> got = GoI18nDetector().Detect(dir.path());
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    // After the assertion above, no result here means that none was wanted.
    if (!got) continue;
    // Compared exactly, as framework detection compares them.
    EXPECT_EQ(got->confidence, c.want->confidence) << c.name;
    EXPECT_EQ(*got, *c.want) << c.name;
  }
  EXPECT_EQ(GoI18nDetector().Name(), "go-i18n");
}

TEST(GoI18nDetectorTest, RecognisesMessageFiles) {
  struct Case {
    const char* name;
    const char* file;
    const char* content;
    bool want;
  };
  // Empty content passes as en.toml, which is accepted unread, but fails as en.json. The "first
  // lacks id" case shows that "ID" does not count as "id" and that a later element with the right
  // name does not help.
  const Case cases[] = {
      {"messages", "en.json", kMessages, true},
      {"empty array", "en.json", " [ ] \n", true},
      {"null", "en.json", "null", true},
      {"toml", "en.toml", "", true},
      {"object", "en.json", R"({"id": "x"})", false},
      {"first lacks id", "en.json", R"([{"ID": "x"}, {"id": "y"}])", false},
      {"strings", "en.json", R"(["a"])", false},
      {"text after the array", "en.json", R"([{"id": "x"}] x)", false},
      {"empty file", "en.json", "", false},
  };
  for (const Case& c : cases) {
    test_util::TempDir dir;
    EXPECT_EQ(IsValidGoI18nFile(dir.Write(c.file, c.content)), c.want) << c.name;
  }
  test_util::TempDir dir;
  EXPECT_FALSE(IsValidGoI18nFile(dir.Path("missing.json")));
}

// Needs the fixture to keep its go.mod and exactly these two accepted files in "locales".
TEST(GoI18nDetectorTest, FixtureProject) {
  std::optional<DetectionResult> got =
      GoI18nDetector().Detect(std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/go-i18n");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(
      *got,
      (DetectionResult{
          "go-i18n", 0.9999999999999999, {"locales/de.json", "locales/en.json"}, {"de", "en"}}));
}

}  // namespace
}  // namespace velkorin::frameworks::goi18n
