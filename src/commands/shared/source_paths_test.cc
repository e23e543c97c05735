/*
 * Pins down the path rules with literal paths and no file system: how a path is cleaned, which
 * paths count as source-language per framework, how language codes compare, and how lists are
 * filtered, preselected and stripped of repeats. The framework rules run as one parameterized test
 * over a table, so a new layout needs just a new row.
 */
#include "commands/shared/source_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorin::commands {
namespace {

// In "a/../../b" the first ".." removes a and the second has nothing left to remove, so it stays
// and the result is "../b". Under a root, "/abs/../x" becomes "/x". The empty path stays empty
// while "./" becomes ".", so the two remain distinct.
TEST(CanonicalSourcePathTest, CleansLexicallyWithForwardSlashes) {
  struct Case {
    const char* in;
    const char* want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"res\\values\\strings.xml", "res/values/strings.xml"},
           {"./a//b/../c/", "a/c"},
           {"", ""},
           {"./", "."},
           {".", "."},
           {"a/..", "."},
           {"../x/./y", "../x/y"},
           {"a/../../b", "../b"},
           {"/abs/../x", "/x"},
           {"./app/src/main/res/values/strings.xml", "app/src/main/res/values/strings.xml"},
       }) {
    // The input is streamed into the message because a failure inside the loop would not otherwise
    // tell which row it came from.
    EXPECT_EQ(CanonicalSourcePath(c.in), c.want) << c.in;
  }
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct SourcePathCase {
  std::string name;
  std::string framework;
  std::string path;
  std::string source;
  bool want;
};

class IsSourceLanguagePathTest : public ::testing::TestWithParam<SourcePathCase> {};

// The path goes in as written, backslashes and "./" included, so these rows also cover the
// cleaning done inside IsSourceLanguagePath.
TEST_P(IsSourceLanguagePathTest, FollowsTheFrameworksLayout) {
  const SourcePathCase& c = GetParam();
  EXPECT_EQ(IsSourceLanguagePath(c.framework, c.path, c.source), c.want)
      << c.framework << " " << c.path << " " << c.source;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SourcePathCase. With it a parameter is shown by its name.
void PrintTo(const SourcePathCase& c, std::ostream* os) { *os << c.name; }
// Rows often come in pairs that differ in one part, such as the French table with a French and
// then an English source. AndroidDebug is true because a debug source set still holds source
// strings; leaving it unselected is the work of ShouldPreselectPath. In FlutterBarePrefix,
// "app_.arb" loses its prefix and extension, and the empty rest does not equal en. GoI18nActive
// fails because the stem is "active.en", not en.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsSourceLanguagePathTest,
    ::testing::Values(
        SourcePathCase{"IosProject", "ios", "App.xcodeproj", "en", true},
        SourcePathCase{"IosSwift", "ios", "Sources/View.swift", "en", true},
        SourcePathCase{"IosBase", "ios", "Base.lproj/Main.strings", "en", true},
        SourcePathCase{"IosDot", "ios", ".", "en", true},
        SourcePathCase{"IosDotSlash", "ios", "./", "en", true},
        SourcePathCase{"IosFrenchTableFrenchSource", "ios", "fr.lproj/Localizable.strings", "fr",
                       true},
        SourcePathCase{"IosFrenchTableEnglishSource", "ios", "fr.lproj/Localizable.strings", "en",
                       false},
        SourcePathCase{"IosLprojUnderscore", "ios", "pt_BR.lproj/Localizable.strings", "pt-br",
                       true},
        SourcePathCase{"IosRootTable", "ios", "Localizable.strings", "en", false},
        SourcePathCase{"IosRootDict", "ios", "Localizable.stringsdict", "en", false},
        SourcePathCase{"IosCatalog", "ios", "Resources/Localizable.xcstrings", "en", true},
        SourcePathCase{"IosOtherFolder", "ios", "Resources", "en", true},
        SourcePathCase{"AndroidValues", "android", "app/src/main/res/values/strings.xml", "en",
                       true},
        SourcePathCase{"AndroidBackslashes", "android", "app\\src\\main\\res\\values\\strings.xml",
                       "en", true},
        SourcePathCase{"AndroidGerman", "android", "app/src/main/res/values-de/strings.xml", "en",
                       false},
        SourcePathCase{"AndroidDebug", "android", "app/src/debug/res/values/strings.xml", "en",
                       true},
        SourcePathCase{"FlutterAppPrefix", "flutter", "lib/l10n/app_en.arb", "en", true},
        SourcePathCase{"FlutterPlain", "flutter", "lib/l10n/en.arb", "en", true},
        SourcePathCase{"FlutterRegionCase", "flutter", "lib/l10n/app_pt_BR.arb", "pt-BR", true},
        SourcePathCase{"FlutterJson", "flutter", "lib/l10n/en.json", "en", false},
        SourcePathCase{"FlutterBarePrefix", "flutter", "lib/l10n/app_.arb", "en", false},
        SourcePathCase{"FlutterRegionIsNotBase", "flutter", "lib/l10n/app_en_US.arb", "en", false},
        SourcePathCase{"GoI18n", "go-i18n", "locales/en.json", "en", true},
        SourcePathCase{"GoI18nActive", "go-i18n", "locales/active.en.json", "en", false},
        SourcePathCase{"GoI18nBaseIsNotRegion", "go-i18n", "locales/en.json", "en-US", false},
        SourcePathCase{"ReactFolder", "react", "public/locales/en/translation.json", "en", true},
        SourcePathCase{"ReactFile", "react", "src/i18n/en.json", "en", true},
        SourcePathCase{"ReactOtherLanguage", "react", "public/locales/de/translation.json", "en",
                       false},
        SourcePathCase{"ReactNativeRegion", "react-native", "src/locales/pt-br.json", "pt_BR",
                       true},
        SourcePathCase{"PhoenixTemplate", "phoenix", "priv/gettext/default.pot", "de", true},
        SourcePathCase{"PhoenixSource", "phoenix", "priv/gettext/en/LC_MESSAGES/default.po", "en",
                       true},
        SourcePathCase{"PhoenixTarget", "phoenix", "priv/gettext/fr/LC_MESSAGES/default.po", "en",
                       false},
        SourcePathCase{"UnknownFramework", "svelte", "locales/en.json", "en", false}),
    [](const ::testing::TestParamInfo<SourcePathCase>& info) { return info.param.name; });

// "not a code" equals itself through the plain comparison that comes before normalizing. A region
// makes a different language, so en does not match en-US.
TEST(LanguageCodesEqualTest, ComparesNormalForms) {
  EXPECT_TRUE(LanguageCodesEqual("pt_BR", "pt-BR"));
  EXPECT_TRUE(LanguageCodesEqual("pt-br", "pt_BR"));
  EXPECT_FALSE(LanguageCodesEqual("en", "en-US"));
  EXPECT_TRUE(LanguageCodesEqual("not a code", "not a code"));
  EXPECT_FALSE(LanguageCodesEqual("", "en"));
}

// The middle path is in values-fr and goes. The other two clean to the same text and both stay,
// since removing repeats is left to UniqueCanonicalPaths.
TEST(FilterPathsForSourceLanguageTest, KeepsCanonicalSourcePathsInOrderWithRepeats) {
  std::vector<std::string> paths = {"app\\src\\main\\res\\values\\strings.xml",
                                    "app/src/main/res/values-fr/strings.xml",
                                    "./app/src/main/res/values/strings.xml"};
  EXPECT_EQ(FilterPathsForSourceLanguage("android", paths, "en"),
            (std::vector<std::string>{"app/src/main/res/values/strings.xml",
                                      "app/src/main/res/values/strings.xml"}));
  EXPECT_TRUE(FilterPathsForSourceLanguage("svelte", paths, "en").empty());
}

// The React path also contains "/debug/" but stays selected, as the source set rule applies to
// Android alone.
TEST(ShouldPreselectPathTest, AndroidSourceSetsBesideMainStartUnselected) {
  EXPECT_TRUE(ShouldPreselectPath("android", "app/src/main/res/values/strings.xml"));
  EXPECT_FALSE(ShouldPreselectPath("android", "app/src/debug/res/values/strings.xml"));
  EXPECT_FALSE(ShouldPreselectPath("android", "app/src/test/res/values/strings.xml"));
  EXPECT_FALSE(ShouldPreselectPath("android", "app/src/androidTest/res/values/strings.xml"));
  EXPECT_TRUE(ShouldPreselectPath("react", "src/debug/en.json"));
}

// The second and last inputs both clean to "b/x.json", which the first has already taken, and the
// empty one is dropped, so two of the five remain.
TEST(UniqueCanonicalPathsTest, DropsRepeatsByCanonicalFormKeepingOrder) {
  EXPECT_EQ(UniqueCanonicalPaths({"b/x.json", "./a/../b/x.json", "", "c.json", "b\\x.json"}),
            (std::vector<std::string>{"b/x.json", "c.json"}));
}

}  // namespace
}  // namespace velkorin::commands
