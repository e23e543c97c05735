/*
 * Checks the qualifier parser against a table of single names, then the whole detection on an
 * Android project laid out on disk. The second test writes folders that must be dropped beside
 * ones that must be kept, so it covers the folder filters as well as the parsing. It ends with a
 * result built by hand for another framework.
 */
#include "commands/init/target_languages.h"

#include <gtest/gtest.h>

#include "frameworks/registry.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

TEST(AndroidQualifierLanguageTest, ReadsTheLanguageOfAResourceFolder) {
  // An empty `want` means the qualifier names no language; "iw" is expected as "he" because the
  // code is normalized after parsing.
  struct Case {
    std::string_view qualifier;
    std::optional<std::string> want;
  } cases[] = {
      {"de", "de"},
      {"pt-rBR", "pt-BR"},
      {"es-r419", "es-419"},
      {"b+zh+Hans", "zh-Hans"},
      {"b+sr+Latn-land", "sr-Latn"},
      {"fr-land", "fr"},
      {"iw", "he"},
      {"night", std::nullopt},
      {"v21", std::nullopt},
      {"land", std::nullopt},
      {"sw600dp", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AndroidQualifierLanguage(c.qualifier), c.want) << c.qualifier;
  }
}

// The Android detector names no languages; the folders beside the base strings do, when they
// hold the same file.
TEST(DetectedTargetLanguagesTest, AndroidProposesTheLanguagesOfItsResourceFolders) {
  testsupport::TestProject project("android");  // has values-fr/strings.xml
  const std::string res = "app/src/main/res/";
  const std::string strings = "<resources>\n  <string name=\"a\">A</string>\n</resources>\n";
  project.Write(res + "values-de/strings.xml", strings);
  project.Write(res + "values-pt-rBR/strings.xml", strings);
  project.Write(res + "values-b+zh+Hant/strings.xml", strings);
  // This folder does hold strings.xml, so only its qualifier can rule it out: "night" has five
  // letters and at most three are accepted.
  project.Write(res + "values-night/strings.xml", strings);
  project.Write(res + "values-v21/styles.xml", "<resources/>\n");
  project.Write(res + "values-ja/colors.xml", "<resources/>\n");  // no strings.xml there
  frameworks::DetectionResult detection = frameworks::DetectFramework(project.dir());
  ASSERT_EQ(detection.framework, "android");
  EXPECT_EQ(DetectedTargetLanguages(project.dir(), detection),
            (std::vector<std::string>{"de", "fr", "pt-BR", "zh-Hant"}));

  // Other detectors' languages pass through unchanged.
  frameworks::DetectionResult goi18n{.framework = "go-i18n", .detected_languages = {"es", "de"}};
  // "es" stays ahead of "de": the sorting belongs to the Android road alone.
  EXPECT_EQ(DetectedTargetLanguages(project.dir(), goi18n), (std::vector<std::string>{"es", "de"}));
}

}  // namespace
}  // namespace velkorin::commands
