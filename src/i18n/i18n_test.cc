/*
 * Runs Init against a replaced environment and catalog list, then checks which language was
 * chosen, what T and TWithData return and what was printed. The hooks and the choice sit in the
 * process-wide seams, so a test sets them first, then calls RunInit, then looks things up. Tests
 * that skip SetFiles work on the catalogs compiled into the program. The last test leaves Init
 * out, to check the state before it.
 */
#include "i18n/i18n.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "i18n/seams.h"
#include "platform/scoped_override.h"

namespace velkorin::i18n {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using Env = std::map<std::string, std::string, std::less<>>;

// Init acts on the hooks it finds when it runs, so SetEnv and SetFiles must come before RunInit.
// After changing a hook, a test runs Init again to see the effect.
class I18nTest : public ::testing::Test {
 protected:
  // Replaces the whole environment instead of adding to it. A name missing from the map reads as
  // an empty string, just like a variable that is set but empty.
  void SetEnv(Env env) {
    seams().lookup_env = [env = std::move(env)](std::string_view name) {
      auto it = env.find(name);
      return it == env.end() ? std::string() : it->second;
    };
  }
  // The closure owns the list and hands out a copy per call, so Init can run several times on the
  // same files.
  void SetFiles(std::vector<CatalogFile> files) {
    seams().catalog_files = [files = std::move(files)] { return files; };
  }
  // Runs Init and gives what it printed.
  std::string RunInit() {
    // Init writes its warnings to the stream it is given, so an empty result means that no catalog
    // was reported.
    std::ostringstream err;
    Init(err);
    return err.str();
  }

  // Starts as a copy of the current seams, so the override changes nothing by itself; the setters
  // then replace single hooks and leave the others as they were.
  platform::ScopedOverride<Seams> seams_{seams(), seams()};
};

// A small catalog set: English has everything, German a part, Yoruba nothing yet.
std::vector<CatalogFile> SmallSet() {
  // app.broken has an unclosed placeholder but still loads, because the fault shows only when the
  // text is filled. README.md has no catalog name and must be passed over without a warning.
  return {
      {"en.json", R"([
        {"id": "app.greeting", "translation": "Hello {{.Name}}"},
        {"id": "app.title", "translation": "Usage:"},
        {"id": "config.error.path_traversal", "translation": "path leaves the project"},
        {"id": "i18n.warning.load_translation_failed",
         "translation": "Warning: failed to load translation file {{.Filename}}: {{.Error}}"}
      ])"},
      {"de-DE.json", R"([
        {"id": "app.title", "translation": "Verwendung:"},
        {"id": "app.broken", "translation": "Hallo {{.Name"},
        {"id": "i18n.warning.load_translation_failed",
         "translation": "Warnung: Übersetzungsdatei {{.Filename}} nicht geladen: {{.Error}}"}
      ])"},
      {"yo-NG.json", "[]"},
      {"README.md", "not a catalog"},
  };
}

TEST_F(I18nTest, ChoosesTheCompiledCatalogFromTheEnvironment) {
  // The variables are tried in a fixed order and the first non-empty one decides. With LANG
  // "C.UTF-8" and LANGUAGE "de", LANG already gives "C", so "de" is not reached and the result is
  // English.
  struct Case {
    Env env;
    std::string_view want;
  } cases[] = {
      {{{"VELKORIN_LANG", "de"}}, "de-DE"},
      {{{"VELKORIN_LANG", "pt"}}, "pt-BR"},
      {{{"VELKORIN_LANG", "es"}}, "es"},
      {{{"VELKORIN_LANG", "pt-PT"}, {"LANG", "de_DE.UTF-8"}}, "pt-PT"},
      {{{"VELKORIN_LANG", "de-AT"}}, "de-DE"},
      {{{"VELKORIN_LANG", "xx, ja;q=0.8"}}, "ja-JP"},
      // A locale with region and codeset chooses the same catalog in whichever variable.
      {{{"VELKORIN_LANG", "de_DE.UTF-8"}}, "de-DE"},
      {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
      {{{"VELKORIN_LANG", "pt_PT.UTF-8"}}, "pt-PT"},
      {{{"LC_ALL", "pt_PT.UTF-8"}}, "pt-PT"},
      {{{"LANG", "pt_BR.UTF-8"}}, "pt-BR"},
      {{{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, "fr-FR"},
      {{{"LANGUAGE", "zh_TW"}}, "zh-TW"},
      {{{"LANGUAGE", "zh_CN.UTF-8"}}, "zh-CN"},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, "en"},
      {{{"VELKORIN_LANG", "xx"}}, "en"},
      {{}, "en"},
  };
  for (const Case& c : cases) {
    // Init runs again per case, so the choice of the case before cannot leak into this one.
    SetEnv(c.env);
    EXPECT_EQ(RunInit(), "");
    EXPECT_EQ(Language(), c.want) << ::testing::PrintToString(c.env);
  }
}

TEST_F(I18nTest, LooksUpTheChosenCatalogThenEnglishThenTheId) {
  SetFiles(SmallSet());
  SetEnv({{"VELKORIN_LANG", "de"}});
  EXPECT_EQ(RunInit(), "");
  EXPECT_EQ(Language(), "de-DE");
  EXPECT_EQ(T("app.title"), "Verwendung:");
  // German lacks it: English, not the id.
  EXPECT_EQ(TWithData("app.greeting", {{"Name", "Ada"}}), "Hello Ada");
  // An id that neither German nor English has comes back unchanged, with or without data.
  EXPECT_EQ(T("no.such.message"), "no.such.message");
  EXPECT_EQ(TWithData("no.such.message", {{"Name", "Ada"}}), "no.such.message");

  // A catalog that lacks newer ids still shows English texts for them.
  SetEnv({{"LANG", "yo_NG.UTF-8"}});
  // A second Init replaces the German choice. The Yoruba catalog is an empty array, which is
  // valid, so it can be chosen although its texts come from English.
  RunInit();
  EXPECT_EQ(Language(), "yo-NG");
  EXPECT_EQ(T("config.error.path_traversal"), "path leaves the project");
}

TEST_F(I18nTest, FillsTemplates) {
  SetFiles(SmallSet());
  SetEnv({{"VELKORIN_LANG", "de-DE"}});
  RunInit();
  // German lacks app.greeting, so the English text is the template here. T fills placeholders as
  // well, with no data, and therefore gives the same result as an empty map.
  EXPECT_EQ(TWithData("app.greeting", {}), "Hello <no value>");
  EXPECT_EQ(T("app.greeting"), "Hello <no value>");
  EXPECT_EQ(TWithData("app.greeting", {{"Other", "x"}}), "Hello <no value>");
  // A malformed template gives the id.
  EXPECT_EQ(TWithData("app.broken", {{"Name", "Ada"}}), "app.broken");
}

TEST_F(I18nTest, ReportsEachCatalogThatFailsToDecodeOnceAndGoesOn) {
  std::vector<CatalogFile> files = SmallSet();
  // The comma before "]" is a syntax error: the bracket is the 54th character, which is the column
  // in the expected warning. The next two files fail for other reasons, a missing member and "_"
  // in the file name. They are added out of name order, so the expected output also checks the
  // sorting.
  files.push_back({"fr-FR.json", R"([{"id": "app.title", "translation": "Utilisation :"},])"});
  files.push_back({"ar.json", R"([{"id": "app.title"}])"});
  files.push_back({"de_AT.json", "[]"});
  SetFiles(files);
  SetEnv({{"VELKORIN_LANG", "fr"}});
  std::string err = RunInit();
  // Name order; each once; the program goes on in the best language left.
  EXPECT_EQ(err,
            "Warning: failed to load translation file ar.json: entry 1 is not an object with "
            "exactly the string members \"id\" and \"translation\"\n"
            "Warning: failed to load translation file de_AT.json: \"de_AT\" in the file name is "
            "not a BCP 47 language tag\n"
            "Warning: failed to load translation file fr-FR.json: parse error at line 1, column "
            "54: syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
            "literal\n");
  // The only French catalog failed to load, so the wish for "fr" finds no match and falls back to
  // English.
  EXPECT_EQ(Language(), "en");
  EXPECT_EQ(T("app.title"), "Usage:");
  EXPECT_EQ(RunInit(), err);  // another Init reports afresh, nothing piles up

  // The warnings come after the choice, so they are in the UI language.
  SetEnv({{"VELKORIN_LANG", "de"}});
  // Only the frame of the warning is translated; the cause after the colon stays English.
  EXPECT_THAT(RunInit(), StartsWith("Warnung: Übersetzungsdatei ar.json nicht geladen: entry 1"));
  EXPECT_EQ(T("app.title"), "Verwendung:");
}

TEST_F(I18nTest, WithoutAnEnglishCatalogMissingTextsShowTheirIds) {
  // "{" is not complete JSON, so en.json is dropped and German is the only catalog left.
  SetFiles({{"en.json", "{"}, {"de-DE.json", R"([{"id": "app.title", "translation": "Titel"}])"}});
  SetEnv({{"VELKORIN_LANG", "fr"}});
  std::string err = RunInit();
  // Not even the warning's own text is left: its id stands in.
  EXPECT_THAT(err, StartsWith("i18n.warning.load_translation_failed\n"));
  // German matches neither "fr" nor the "en" that ends the preference list, so nothing is chosen.
  // T then gives the id, not the German text "Titel".
  EXPECT_EQ(Language(), "");
  EXPECT_EQ(T("app.title"), "app.title");
}

TEST(I18nDefaultTest, UsesCompiledEnglishBeforeInit) {
  // Works on a copy, so the hooks stay as they are and only the choice is cleared before the copy
  // is put in place.
  Seams english = seams();
  english.chosen = nullptr;  // drops whatever an earlier test chose
  platform::ScopedOverride scoped(seams(), std::move(english));
  EXPECT_EQ(Language(), "en");
  EXPECT_EQ(T("cobra.usage"), "Usage:");
  EXPECT_EQ(TWithData("i18n.warning.load_translation_failed",
                      {{"Filename", "x.json"}, {"Error", "boom"}}),
            "Warning: failed to load translation file x.json: boom");
}

}  // namespace
}  // namespace velkorin::i18n
