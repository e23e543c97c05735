/*
 * Tests the Phoenix detector on small project trees written to temporary folders, and on one
 * fixture project from the source tree. The cases go from the dependency patterns alone, through
 * refusals and the score, to the full listing of files and languages. Confidence is compared for
 * exact equality, so the tests also hold the order in which Detect adds its steps.
 */
#include "frameworks/gettext/detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"

namespace velkorin::frameworks::gettext {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Declares both dependencies, so projects using it get the 0.1 for :gettext as well.
constexpr std::string_view kMixExs =
    "defmodule App.MixProject do\n  defp deps do\n    [\n      {:phoenix, \"~> 1.7\"},\n"
    "      {:gettext, \"~> 0.20\"}\n    ]\n  end\nend\n";

TEST(PhoenixDetectorTest, DependencyPatterns) {
  EXPECT_TRUE(phoenix::HasPhoenixDependency("[{:phoenix, \"~> 1.7\"}]"));
  EXPECT_TRUE(phoenix::HasPhoenixDependency("[{ :phoenix , \"~> 1.7\"}]"));
  // Line breaks and tabs count as blanks, so an entry may be spread over several lines.
  EXPECT_TRUE(phoenix::HasPhoenixDependency("{\n\t:phoenix,\n"));
  EXPECT_FALSE(phoenix::HasPhoenixDependency("[{:phoenix_live_view, \"~> 0.20\"}]"));
  // Without the opening brace the atom is not taken for a dependency entry.
  EXPECT_FALSE(phoenix::HasPhoenixDependency(":phoenix, \"~> 1.7\""));
  EXPECT_TRUE(phoenix::HasGettextDependency("{:gettext, \">= 0.0.0\"}"));
  EXPECT_FALSE(phoenix::HasGettextDependency("{:gettext_sigils, \"~> 0.1\"}"));
}

TEST(PhoenixDetectorTest, NeedsThePhoenixDependency) {
  PhoenixDetector detector;
  test_util::TempDir none;
  EXPECT_EQ(detector.Detect(none.path()), std::nullopt);

  test_util::TempDir live_view_only;
  live_view_only.Write("mix.exs", "[{:phoenix_live_view, \"~> 0.20\"}]");
  // A language folder in the usual place does not make up for the missing dependency.
  live_view_only.Mkdir("priv/gettext/de/LC_MESSAGES");
  EXPECT_EQ(detector.Detect(live_view_only.path()), std::nullopt);

  test_util::TempDir mix_is_a_folder;
  // A folder passes the stat check, so this case gets as far as reading the file.
  mix_is_a_folder.Mkdir("mix.exs");
  EXPECT_EQ(detector.Detect(mix_is_a_folder.path()), std::nullopt);
  EXPECT_EQ(detector.Name(), "phoenix");
}

TEST(PhoenixDetectorTest, ConfidenceGrowsWithTheUsualFolders) {
  PhoenixDetector detector;
  test_util::TempDir bare;
  bare.Write("mix.exs", "[{:phoenix, \"~> 1.7\"}]");
  auto result = detector.Detect(bare.path());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->framework, "phoenix");
  EXPECT_EQ(result->confidence, 0.5);
  EXPECT_THAT(result->default_paths, IsEmpty());
  EXPECT_THAT(result->detected_languages, IsEmpty());

  test_util::TempDir four_steps;
  four_steps.Write("mix.exs", kMixExs);
  for (const char* dir : {"lib", "config", "priv", "assets"}) four_steps.Mkdir(dir);
  result = detector.Detect(four_steps.path());
  ASSERT_TRUE(result.has_value());
  // Added one step at a time like the code: 0.6 + 0.4 would give exactly 1.0 and fail here.
  EXPECT_EQ(result->confidence, 0.6 + 0.1 + 0.1 + 0.1 + 0.1);
  EXPECT_EQ(result->confidence, 0.9999999999999999);

  // The same project gains its last step; priv was already counted above.
  four_steps.Mkdir("priv/gettext");
  result = detector.Detect(four_steps.path());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->confidence, 1.0) << "capped from 1.1";
}

TEST(PhoenixDetectorTest, ListsGettextFilesAndLanguageFolders) {
  test_util::TempDir root;
  root.Write("mix.exs", kMixExs);
  root.Write("priv/gettext/default.pot", "");
  root.Write("priv/gettext/errors.pot", "");
  root.Write("priv/gettext/README.md", "");
  // Left out of the expected paths, as only .pot files are taken at this level.
  root.Write("priv/gettext/stray.po", "");
  root.Write("priv/gettext/de/LC_MESSAGES/default.po", "");
  root.Write("priv/gettext/de/LC_MESSAGES/notes.txt", "");
  root.Write("priv/gettext/pt_BR/LC_MESSAGES/errors.po", "");
  // Inside a language folder templates are listed too, even outside LC_MESSAGES.
  root.Write("priv/gettext/pt_BR/errors.pot", "");
  root.Write("priv/gettext/fr/default.po", "");
  root.Write("priv/gettext/fr/nested/deep.po", "");
  // "templates" is not accepted as a language code, so neither the file nor the name is expected.
  root.Write("priv/gettext/templates/x.po", "");
  // Has no files, yet "ja" is expected among the languages.
  root.Mkdir("priv/gettext/ja");
  auto result = PhoenixDetector().Detect(root.path());
  ASSERT_TRUE(result.has_value());
  // Byte order puts "de/" before "default.pot", because '/' sorts before 'f', and "LC_MESSAGES"
  // before "errors.pot", because capitals sort before small letters.
  EXPECT_THAT(
      result->default_paths,
      ElementsAre("priv/gettext/de/LC_MESSAGES/default.po", "priv/gettext/default.pot",
                  "priv/gettext/errors.pot", "priv/gettext/fr/default.po",
                  "priv/gettext/pt_BR/LC_MESSAGES/errors.po", "priv/gettext/pt_BR/errors.pot"));
  EXPECT_THAT(result->detected_languages, ElementsAre("de", "fr", "ja", "pt_BR"));

  // The errors.po in LC_MESSAGES is missing here because only the given folder itself is read.
  EXPECT_THAT(phoenix::FindPOFilesInDir(root.Path("priv/gettext/pt_BR")),
              ElementsAre(root.Path("priv/gettext/pt_BR/errors.pot")));
  EXPECT_THAT(phoenix::FindPOFilesInDir(root.Path("missing")), IsEmpty());
}

TEST(PhoenixDetectorTest, FixtureProjectIsRecognised) {
  auto result =
      PhoenixDetector().Detect(std::string(VELKORIN_SOURCE_DIR) + "/tests/fixtures/phoenix");
  ASSERT_TRUE(result.has_value());
  // Any five of the six conditions add up to 0.9999999999999999, so exactly 1.0 shows that the
  // fixture meets them all.
  EXPECT_EQ(result->confidence, 1.0);
  EXPECT_THAT(result->default_paths,
              ElementsAre("priv/gettext/de/LC_MESSAGES/default.po",
                          "priv/gettext/de/LC_MESSAGES/errors.po", "priv/gettext/default.pot",
                          "priv/gettext/errors.pot", "priv/gettext/ru/LC_MESSAGES/default.po"));
  EXPECT_THAT(result->detected_languages, ElementsAre("de", "ru"));
}

}  // namespace
}  // namespace velkorin::frameworks::gettext
