/*
 * Checks the steps that lead from an environment variable to a catalog: DetectLocale and LocaleTag
 * make a tag or keep a list, ParseAcceptLanguage orders it, and LanguageMatcher picks the catalog.
 * The matcher tests use the compiled catalogs, so their expected values depend on that set and on
 * ICU's matching data. The two shortcuts, IsPlainlyEnglish and the compiled table of bare
 * languages, are compared with the matcher, since they must give the same answer without asking
 * it.
 */
#include "i18n/language_match.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "i18n/compiled_catalogs.h"
#include "i18n/locale.h"
#include "i18n/seams.h"
#include "platform/scoped_override.h"

namespace velkorin::i18n {
namespace {

using ::testing::ElementsAreArray;

using Env = std::map<std::string, std::string, std::less<>>;

// Changes the process-wide seams and does not put them back, so the caller sets up a
// ScopedOverride first. Unset names read as empty strings.
void UseEnv(Env env) {
  seams().lookup_env = [env = std::move(env)](std::string_view name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
}

TEST(DetectLocaleTest, ReadsTheVariablesInOrder) {
  // An empty variable counts as unset: with LC_ALL "" the search goes on to LANG, whose
  // "fr_FR.UTF-8" gives "fr-FR", and LANGUAGE is not read.
  struct Case {
    Env env;
    std::string want;
  } cases[] = {
      // VELKORIN_LANG wins over everything else, and a locale value in it reads as in the others.
      {{{"VELKORIN_LANG", "de_DE.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, "de-DE"},
      {{{"VELKORIN_LANG", "pt-PT"}, {"LC_ALL", "de_DE.UTF-8"}}, "pt-PT"},
      // An Accept-Language list stays as it is.
      {{{"VELKORIN_LANG", "xx, ja;q=0.8"}}, "xx, ja;q=0.8"},
      {{{"LC_ALL", "it_IT.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "it-IT"},
      {{{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "sv"}}, "fr-FR"},
      {{{"LANGUAGE", "pt_BR:pt"}}, "pt-BR"},
      // LC_MESSAGES is this system's own user locale, read after the three variables.
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}}, "ja-JP"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "de-DE"},
      {{{"LANG", "C.UTF-8"}}, "C"},
      {{}, "en"},
  };
  for (const Case& c : cases) {
    // Made inside the loop, so a case gets its own override before its environment is installed.
    platform::ScopedOverride scoped(seams(), seams());
    UseEnv(c.env);
    EXPECT_EQ(DetectLocale(), c.want) << ::testing::PrintToString(c.env);
  }
}

TEST(DetectLocaleTest, LocaleTagDropsCodesetAndModifierAndKeepsTheRegion) {
  // "uz_UZ.UTF-8@cyrillic" loses the modifier, then the codeset, becomes "uz-UZ" and gets the
  // script before its first "-": "uz-Cyrl-UZ". The codeset goes before "_" is replaced, so
  // "de.UTF_8-x" leaves just "de".
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"de_DE.UTF-8", "de-DE"},
      {"pt-BR", "pt-BR"},
      {"C.UTF-8", "C"},
      {"sr_RS@latin", "sr-Latn-RS"},
      {"en", "en"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {"de.UTF_8-x", "de"},
      {"", ""},
      {"pt_BR:pt", "pt-BR"},
      {"uz_UZ.UTF-8@cyrillic", "uz-Cyrl-UZ"},
  };
  for (const Case& c : cases) EXPECT_EQ(LocaleTag(c.in), c.want) << c.in;
}

TEST(AcceptLanguageTest, ParsesTagsByQuality) {
  // A missing q counts as 1, so "xx, fr;q=0.5, de;q=0.9" has the qualities 1, 0.5 and 0.9 and
  // gives xx, de, fr. Tags come back in ICU's canonical case.
  struct Case {
    std::string_view value;
    std::vector<std::string> want;
  } cases[] = {
      {"de", {"de"}},
      {"pt_BR", {"pt-BR"}},
      {"ZH-hant-tw", {"zh-Hant-TW"}},
      {"fr;q=0.5, de", {"de", "fr"}},
      {"xx, fr;q=0.5, de;q=0.9", {"xx", "de", "fr"}},
      {"de;q=0, fr", {"fr"}},
      // One ill-formed entry spoils the whole value, as in an Accept-Language header.
      {"de_DE.UTF-8", {}},
      {"de, C", {}},
      {"de;q=2", {}},
      {"de;x=1", {}},
      {"*", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // The order is compared too, and an empty `want` demands an empty result.
    EXPECT_THAT(ParseAcceptLanguage(c.value), ElementsAreArray(c.want)) << c.value;
  }
}

// Keeps the order of kCompiledCatalogs, so an index from the matcher is also an index into that
// table.
std::vector<std::string_view> CompiledLanguages() {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < kCompiledCatalogCount; ++i) out.push_back(kCompiledCatalogs[i].language);
  return out;
}

// Holds only for a matcher built from CompiledLanguages(); with another list the index would name
// the wrong catalog.
std::string Chosen(const LanguageMatcher& m, std::string_view value) {
  int index = m.Choose(value);
  return index < 0 ? "(none)" : std::string(kCompiledCatalogs[index].language);
}

TEST(LanguageMatcherTest, ChoosesTheClosestCatalog) {
  std::vector<std::string_view> languages = CompiledLanguages();
  // The expected choices below depend on which catalogs exist, so adding or removing one stops the
  // test here first.
  ASSERT_EQ(languages.size(), 60u);
  LanguageMatcher matcher(languages);
  // "de_DE.UTF-8" gives English because Choose takes language tags, not POSIX locales: the codeset
  // makes the value ill-formed, the list becomes empty and only the final "en" is left. LocaleTag
  // has to strip it beforehand.
  struct Case {
    std::string_view value, want;
  } cases[] = {
      {"de", "de-DE"},
      {"pt", "pt-BR"},
      {"es", "es"},
      {"pt-PT", "pt-PT"},
      {"fr", "fr-FR"},
      {"de-AT", "de-DE"},
      {"zh", "zh-CN"},
      {"zh-HK", "zh-TW"},
      {"en-GB", "en"},
      {"hi", "hi"},
      {"it", "it"},
      {"yue", "yue-HK"},
      {"iw", "he-IL"},
      {"pt_BR", "pt-BR"},
      {"xx, de;q=0.9", "de-DE"},
      // No catalog is close enough: the trailing "en" of the preference list decides.
      {"xx", "en"},
      {"da", "en"},
      {"posix", "en"},
      {"de_DE.UTF-8", "en"},
  };
  for (const Case& c : cases) EXPECT_EQ(Chosen(matcher, c.value), c.want) << c.value;
  // Without an English catalog the final "en" matches nothing either, which is how Choose gets to
  // -1.
  EXPECT_EQ(LanguageMatcher(std::vector<std::string_view>{"de-DE"}).Choose("xx"), -1);
}

TEST(LanguageMatcherTest, PlainlyEnglishValuesAreEnglishWithoutAsking) {
  // The temporary list is gone after this statement; the matcher keeps parsed locales and integer
  // indexes, not the views.
  LanguageMatcher matcher(CompiledLanguages());
  for (std::string_view value :
       {"en", "EN", "en_US.UTF-8", "en-GB", "en-001", "en_IE@euro", "C", "C.UTF-8", "POSIX"}) {
    EXPECT_TRUE(IsPlainlyEnglish(value)) << value;
    // The shortcut must agree with what matching would have said.
    EXPECT_EQ(Chosen(matcher, value), "en") << value;
  }
  // False means that the matcher has to decide, not that the value isn't English. "en-Shaw" has a
  // script where a region of two letters or three digits is expected, and a list such as "en-US,
  // de" is too long for one.
  for (std::string_view value :
       {"de", "eng", "english", "en-Shaw", "en-US, de", "en;q=0.1, de", "", "e"}) {
    EXPECT_FALSE(IsPlainlyEnglish(value)) << value;
  }
}

// The build-time table of bare languages must say what matching says at run time.
TEST(LanguageMatcherTest, CompiledShortcutsAgreeWithMatching) {
  LanguageMatcher matcher(CompiledLanguages());
  ASSERT_GT(kLanguageShortcutCount, 100u);
  for (size_t i = 0; i < kLanguageShortcutCount; ++i) {
    const LanguageShortcut& s = kLanguageShortcuts[i];
    std::string got = Chosen(matcher, s.language);
    // A table entry always points to a catalog and cannot say "none", so no match counts as
    // English.
    if (got == "(none)") got = "en";
    EXPECT_EQ(got, kCompiledCatalogs[s.catalog].language) << s.language;
    // The languages must be strictly ascending, which also rules out duplicates.
    if (i > 0) {
      EXPECT_LT(std::string_view(kLanguageShortcuts[i - 1].language), s.language);
    }
  }
}

}  // namespace
}  // namespace velkorin::i18n
