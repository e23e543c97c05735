// One key in two source files: each file's text is a string of its own, sent, written into its
// own file's target and remembered per file; the same key with the same text is one string.
#include "commands/translate/identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commands/status/status.h"
#include "commands/translate/translate_test_support.h"
#include "config/config.h"
#include "frameworks/registry.h"
#include "lockfile/lockfile.h"

namespace velkorin::commands {
namespace {

using frameworks::StringEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

StringEntry Plain(std::string key, std::string value, std::string file) {
  return StringEntry{.key = std::move(key), .value = std::move(value), .file = std::move(file)};
}

StringEntry Form(std::string key, std::string form, std::string value, std::string file) {
  StringEntry e = Plain(std::move(key), std::move(value), std::move(file));
  e.plural_form = std::move(form);
  return e;
}

std::vector<std::string> Keys(const std::vector<StringEntry>& entries) {
  std::vector<std::string> keys;
  for (const StringEntry& e : entries) keys.push_back(e.key);
  return keys;
}

TEST(IdentifyStringsTest, AKeyTwoFilesHoldWithOtherTextsIsACopyPerFile) {
  struct Case {
    std::string name;
    std::vector<StringEntry> entries;
    bool keys_are_texts = false;
    std::vector<std::string> keys;
    std::vector<bool> per_file;
  };
  const Case cases[] = {
      {.name = "one file",
       .entries = {Plain("title", "Inbox", "a.xml"), Plain("save", "Save", "a.xml")},
       .keys = {"title", "save"},
       .per_file = {false, false}},
      {.name = "other keys in another file",
       .entries = {Plain("title", "Inbox", "a.xml"), Plain("save", "Save", "b.xml")},
       .keys = {"title", "save"},
       .per_file = {false, false}},
      {.name = "the same text stays one string, kept per file",
       .entries = {Plain("save", "Save", "a.xml"), Plain("save", "Save", "b.xml")},
       .keys = {"save", "save"},
       .per_file = {true, true}},
      {.name = "other texts",
       .entries = {Plain("title", "Inbox", "a.xml"), Plain("save", "Save", "a.xml"),
                   Plain("title", "Settings", "b.xml")},
       .keys = {"a.xml::title", "save", "b.xml::title"},
       .per_file = {true, false, true}},
      {.name = "a plural group differing in one form is a copy per file, every form",
       .entries = {Form("files", "one", "%d file", "a.xml"),
                   Form("files", "other", "%d files", "a.xml"),
                   Form("files", "one", "%d file", "b.xml"),
                   Form("files", "other", "%d documents", "b.xml")},
       .keys = {"a.xml::files", "a.xml::files", "b.xml::files", "b.xml::files"},
       .per_file = {true, true, true, true}},
      {.name = "a group with a form more in one file",
       .entries = {Form("files", "other", "%d files", "a.xml"),
                   Form("files", "one", "%d file", "b.xml"),
                   Form("files", "other", "%d files", "b.xml")},
       .keys = {"a.xml::files", "b.xml::files", "b.xml::files"},
       .per_file = {true, true, true}},
      {.name = "a key repeated in one file is judged by its last text there",
       .entries = {Plain("title", "Old", "a.xml"), Plain("title", "Inbox", "b.xml"),
                   Plain("title", "Inbox", "a.xml")},
       .keys = {"title", "title", "title"},
       .per_file = {true, true, true}},
      {.name = "entries without a file are never copies",
       .entries = {Plain("title", "Inbox", ""), Plain("title", "Settings", "b.xml"),
                   Plain("save", "Save", "a.xml")},
       .keys = {"title", "title", "save"},
       .per_file = {false, false, false}},
      {.name = "keys that are their texts are one string",
       .entries = {Plain("Save", "Save", "default.pot"), Plain("Save", "Save", "errors.pot")},
       .keys_are_texts = true,
       .keys = {"Save", "Save"},
       .per_file = {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StringEntry> entries = c.entries;
    const StringIdentities identities = IdentifyStrings(entries, c.keys_are_texts);
    EXPECT_EQ(Keys(entries), c.keys);
    for (size_t i = 0; i < entries.size(); ++i)
      EXPECT_EQ(identities.PerFile(i), c.per_file[i]) << i;
    for (StringEntry& e : entries) {
      const std::string before = e.key;
      UseKeyInFile(e);
      EXPECT_EQ(e.key, c.entries[&e - entries.data()].key) << before;
    }
  }
}

// The texts sent to the service, over every translation request since the last clear.
std::vector<std::string> SentTexts(const velkorin::testing::FakeService& service) {
  std::vector<std::string> texts;
  for (const auto& request : service.RequestsTo("POST", "/api/v1/translate")) {
    const nlohmann::json body = nlohmann::json::parse(request.body);
    for (const auto& s : body.value("strings", nlohmann::json::array())) {
      texts.push_back(s.at("value").get<std::string>());
    }
  }
  return texts;
}

// The keys sent, likewise.
std::vector<std::string> SentKeys(const velkorin::testing::FakeService& service) {
  std::vector<std::string> keys;
  for (const auto& request : service.RequestsTo("POST", "/api/v1/translate")) {
    const nlohmann::json body = nlohmann::json::parse(request.body);
    for (const auto& s : body.value("strings", nlohmann::json::array())) {
      keys.push_back(s.at("key").get<std::string>());
    }
  }
  return keys;
}

// A project of one format with two source files that both hold "title" (each with its own
// text) and "save" (the same text in both).
struct TwoFileProject {
  std::string name;
  std::string framework;
  std::vector<std::string> source_paths;
  /// The two source files, as the adapter names them in its entries.
  std::vector<std::string> sources;
  /// A source file's text with these texts of "title" and "save".
  std::function<std::string(const std::string& title, const std::string& save)> text;
  /// The target of a source file for a language.
  std::function<std::string(const std::string& source, const std::string& language)> target;
  /// Other files the project needs.
  std::map<std::string, std::string> other_files{};
};

void PrintTo(const TwoFileProject& p, std::ostream* os) { *os << p.name; }

std::string AndroidStrings(const std::string& title, const std::string& save) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n    <string name=\"title\">" +
         title + "</string>\n    <string name=\"save\">" + save + "</string>\n</resources>\n";
}

std::string FlatJSON(const std::string& title, const std::string& save) {
  return "{\n  \"title\": \"" + title + "\",\n  \"save\": \"" + save + "\"\n}\n";
}

std::string ARB(const std::string& title, const std::string& save) {
  return "{\n  \"@@locale\": \"en\",\n  \"title\": \"" + title + "\",\n  \"save\": \"" + save +
         "\"\n}\n";
}

std::string GoI18n(const std::string& title, const std::string& save) {
  return "[\n  {\"id\": \"title\", \"translation\": \"" + title +
         "\"},\n  {\"id\": \"save\", \"translation\": \"" + save + "\"}\n]\n";
}

std::string AppleTable(const std::string& title, const std::string& save) {
  return "\"title\" = \"" + title + "\";\n\"save\" = \"" + save + "\";\n";
}

// Replaces the language folder or suffix of a source path.
std::string Replace(std::string path, const std::string& from, const std::string& to) {
  const size_t at = path.rfind(from);
  return at == std::string::npos ? path : path.replace(at, from.size(), to);
}

std::vector<TwoFileProject> TwoFileProjects() {
  return {
      {.name = "android_app_and_library",
       .framework = "android",
       .source_paths = {"app/src/main/res/values/strings.xml",
                        "lib/src/main/res/values/strings.xml"},
       .sources = {"app/src/main/res/values/strings.xml", "lib/src/main/res/values/strings.xml"},
       .text = AndroidStrings,
       .target = [](const std::string& s,
                    const std::string& l) { return Replace(s, "/values/", "/values-" + l + "/"); }},
      {.name = "i18next_two_namespaces",
       .framework = "react",
       .source_paths = {"public/locales/en/auth.json", "public/locales/en/common.json"},
       .sources = {"public/locales/en/auth.json", "public/locales/en/common.json"},
       .text = FlatJSON,
       .target = [](const std::string& s,
                    const std::string& l) { return Replace(s, "/en/", "/" + l + "/"); },
       .other_files = {{"package.json",
                        "{\"dependencies\": {\"react\": \"18.0.0\", "
                        "\"react-i18next\": \"13.0.0\"}}\n"}}},
      {.name = "arb_two_catalogs",
       .framework = "flutter",
       .source_paths = {"lib/l10n/app_en.arb", "packages/shop/lib/l10n/app_en.arb"},
       .sources = {"lib/l10n/app_en.arb", "packages/shop/lib/l10n/app_en.arb"},
       .text = ARB,
       .target = [](const std::string& s,
                    const std::string& l) { return Replace(s, "_en.arb", "_" + l + ".arb"); }},
      {.name = "goi18n_two_folders",
       .framework = "go-i18n",
       .source_paths = {"locales/en.json", "plugins/billing/locales/en.json"},
       .sources = {"locales/en.json", "plugins/billing/locales/en.json"},
       .text = GoI18n,
       .target = [](const std::string& s,
                    const std::string& l) { return Replace(s, "/en.json", "/" + l + ".json"); }},
      {.name = "apple_two_tables",
       .framework = "ios",
       .source_paths = {"App/en.lproj/Localizable.strings", "App/en.lproj/Settings.strings"},
       .sources = {"App/en.lproj/Localizable.strings", "App/en.lproj/Settings.strings"},
       .text = AppleTable,
       .target =
           [](const std::string& s, const std::string& l) {
             return Replace(s, "/en.lproj/", "/" + l + ".lproj/");
           }},
      // A table found in a configured folder whose keys another table holds too: it used to
      // read as translated from the other table's target, and was never created.
      {.name = "apple_table_in_a_folder",
       .framework = "ios",
       .source_paths = {"App/en.lproj/Localizable.strings", "Extras"},
       .sources = {"App/en.lproj/Localizable.strings", "Extras/en.lproj/Extras.strings"},
       .text = AppleTable,
       .target =
           [](const std::string& s, const std::string& l) {
             return Replace(s, "/en.lproj/", "/" + l + ".lproj/");
           }},
  };
}

class TwoSourceFilesTest : public testing::ProjectRunTest,
                           public ::testing::WithParamInterface<TwoFileProject> {
 protected:
  TwoSourceFilesTest() : ProjectRunTest("") {}

  void Configure(std::vector<std::string> languages) {
    const TwoFileProject& p = GetParam();
    project_.WriteConfig(
        {.framework = p.framework, .target_languages = languages, .source_paths = p.source_paths});
  }

  std::string Target(size_t source, const std::string& language) {
    return GetParam().target(GetParam().sources[source], language);
  }
};

// Run, review one target by hand and edit the other file's text, run, add a language, run: each
// target holds its own file's translation, the reviewed one stays byte for byte, and the last
// run sends nothing.
TEST_P(TwoSourceFilesTest, EachFileKeepsItsOwnTextAndItsOwnTranslation) {
  const TwoFileProject& p = GetParam();
  const std::string titles[] = {"Inbox", "Preferences"};
  for (size_t k = 0; k < 2; ++k) project_.Write(p.sources[k], p.text(titles[k], "Save"));
  for (const auto& [path, text] : p.other_files) project_.Write(path, text);
  Configure({"de"});

  ASSERT_EQ(Translate(), "");
  EXPECT_THAT(SentTexts(service_), UnorderedElementsAre("Inbox", "Preferences", "Save"))
      << "each file's text sent, the same text once";
  EXPECT_THAT(SentKeys(service_),
              UnorderedElementsAre(p.sources[0] + "::title", p.sources[1] + "::title", "save"));
  for (size_t k = 0; k < 2; ++k) {
    const std::string written = project_.Read(Target(k, "de"));
    EXPECT_THAT(written, HasSubstr("[de] " + titles[k])) << Target(k, "de");
    EXPECT_THAT(written, Not(HasSubstr("[de] " + titles[1 - k]))) << Target(k, "de");
    EXPECT_THAT(written, HasSubstr("[de] Save")) << Target(k, "de");
    EXPECT_THAT(written, Not(HasSubstr("::"))) << "targets name strings by their own keys";
  }

  // A reviewer fixes the second file's German title; the first file's text is edited.
  std::string reviewed = project_.Read(Target(1, "de"));
  reviewed.replace(reviewed.find("[de] Preferences"), 16, "Einstellungen");
  project_.Write(Target(1, "de"), reviewed);
  project_.Write(p.sources[0], p.text("Mail", "Save"));
  service_.ClearRequests();
  ASSERT_EQ(Translate(), "");
  EXPECT_THAT(SentTexts(service_), ElementsAre("Mail")) << "the edited copy alone";
  EXPECT_EQ(project_.Read(Target(1, "de")), reviewed);
  EXPECT_THAT(project_.Read(Target(0, "de")), HasSubstr("[de] Mail"));

  // A new language: both files get their own texts; the German targets stay as they are.
  const std::string german[] = {project_.Read(Target(0, "de")), project_.Read(Target(1, "de"))};
  Configure({"de", "fr"});
  service_.ClearRequests();
  ASSERT_EQ(Translate(), "");
  EXPECT_THAT(SentTexts(service_), UnorderedElementsAre("Mail", "Preferences", "Save"));
  for (size_t k = 0; k < 2; ++k) EXPECT_EQ(project_.Read(Target(k, "de")), german[k]);
  EXPECT_THAT(project_.Read(Target(0, "fr")), HasSubstr("[fr] Mail"));
  EXPECT_THAT(project_.Read(Target(1, "fr")), HasSubstr("[fr] Preferences"));
  EXPECT_THAT(project_.Read(Target(1, "fr")), Not(HasSubstr("[fr] Mail")));

  service_.ClearRequests();
  std::string out;
  ASSERT_EQ(Translate(&out), "");
  EXPECT_THAT(out, HasSubstr("No strings need translation"));
  EXPECT_THAT(SentTexts(service_), IsEmpty());
}

// `status` counts as the dry run does: each file's copy of a key is a string of its own, the
// shared text too.
TEST_P(TwoSourceFilesTest, StatusCountsEachFilesCopy) {
  const TwoFileProject& p = GetParam();
  project_.Write(p.sources[0], p.text("Inbox", "Save"));
  project_.Write(p.sources[1], p.text("Preferences", "Save"));
  for (const auto& [path, text] : p.other_files) project_.Write(path, text);
  Configure({"de"});
  ASSERT_EQ(Translate(), "");
  // Only the second file's target lacks its title.
  const std::string target = project_.Read(Target(1, "de"));
  project_.Write(Target(1, "de"), Replace(target, "title", "heading"));

  auto config = config::LoadConfigFromPath(".velkorin.yml");
  ASSERT_TRUE(config) << config.error().Text();
  testing::TestRun t;
  auto adapter = t.run.MakeAdapter(p.framework);
  ASSERT_TRUE(adapter);
  auto entries = (*adapter)->ExtractStrings(config->source_paths);
  ASSERT_TRUE(entries) << entries.error().Text();
  std::ostringstream err;
  auto report = BuildStatusReport(*config, **adapter, *entries, err);
  ASSERT_TRUE(report) << report.error().Text();
  EXPECT_EQ(report->total_source_strings, 4) << "two titles and the shared text in each file";
  ASSERT_EQ(report->languages.size(), 1u);
  EXPECT_EQ(report->languages[0].missing_string_count, 1);

  std::string out;
  service_.ClearRequests();
  ASSERT_EQ(Translate(&out, nullptr, /*dry_run=*/true), "");
  EXPECT_THAT(out, HasSubstr("Total source strings: 4\n"));
  EXPECT_THAT(out, HasSubstr("de: 1 strings"));
}

INSTANTIATE_TEST_SUITE_P(Formats, TwoSourceFilesTest, ::testing::ValuesIn(TwoFileProjects()),
                         [](const auto& info) { return info.param.name; });

class AndroidModulesTest : public testing::ProjectRunTest {
 protected:
  static constexpr char kApp[] = "app/src/main/res/values/strings.xml";
  static constexpr char kLib[] = "lib/src/main/res/values/strings.xml";
  static constexpr char kAppDe[] = "app/src/main/res/values-de/strings.xml";
  static constexpr char kLibDe[] = "lib/src/main/res/values-de/strings.xml";

  AndroidModulesTest() : ProjectRunTest("") {
    project_.WriteConfig(
        {.framework = "android", .target_languages = {"de"}, .source_paths = {kApp, kLib}});
  }
};

// A lockfile of an earlier version kept one hash per key: that of the text it sent (the last
// file's), while every target got its translation. A reviewer has since fixed the other file's
// target: nothing of it is sent or overwritten, and the next run sends nothing.
TEST_F(AndroidModulesTest, AnEarlierLockfilesHashPerKeyOverwritesNothing) {
  project_.Write(kApp, AndroidStrings("Preferences", "Save"));
  project_.Write(kLib, AndroidStrings("Library settings", "Save"));
  project_.Write(kAppDe, AndroidStrings("[de] Library settings", "[de] Save"));
  const std::string reviewed = AndroidStrings("Bibliothekseinstellungen", "[de] Save");
  project_.Write(kLibDe, reviewed);
  lockfile::Lockfile earlier;
  earlier.generated_at = "2026-01-01T00:00:00Z";
  earlier.UpdateString("title", "Library settings");
  earlier.UpdateString("save", "Save");
  earlier.source_files = {
      {kApp, {lockfile::EncodeLockfileKey("title"), lockfile::EncodeLockfileKey("save")}},
      {kLib, {lockfile::EncodeLockfileKey("title"), lockfile::EncodeLockfileKey("save")}}};
  auto text = lockfile::SerializeLockfile(earlier);
  ASSERT_TRUE(text);
  project_.Write(".velkorin.lock", *text);

  std::string out;
  ASSERT_EQ(Translate(&out), "");
  EXPECT_THAT(SentTexts(service_), IsEmpty()) << out;
  EXPECT_EQ(project_.Read(kLibDe), reviewed);
  // Each file's copy is remembered now: an edit of one sends that one alone.
  project_.Write(kLib, AndroidStrings("Library options", "Save"));
  ASSERT_EQ(Translate(), "");
  EXPECT_THAT(SentTexts(service_), ElementsAre("Library options"));
  EXPECT_THAT(project_.Read(kAppDe), HasSubstr("[de] Library settings")) << "left as it was";
  service_.ClearRequests();
  ASSERT_EQ(Translate(), "");
  EXPECT_THAT(SentTexts(service_), IsEmpty());
}

// The same key with the same text in both modules: one string sent, both targets written; an
// edit of one module's copy sends that copy alone and leaves the other target as it is.
TEST_F(AndroidModulesTest, TheSameTextIsOneStringUntilOneCopyChanges) {
  project_.Write(kApp, AndroidStrings("Settings", "Save"));
  project_.Write(kLib, AndroidStrings("Settings", "Save"));
  ASSERT_EQ(Translate(), "");
  EXPECT_THAT(SentKeys(service_), UnorderedElementsAre("title", "save"));
  EXPECT_THAT(project_.Read(kAppDe), HasSubstr(">[de] Settings<"));
  EXPECT_THAT(project_.Read(kLibDe), HasSubstr(">[de] Settings<"));

  const std::string lib_de = project_.Read(kLibDe);
  project_.Write(kApp, AndroidStrings("General", "Save"));
  service_.ClearRequests();
  ASSERT_EQ(Translate(), "");
  EXPECT_THAT(SentKeys(service_), ElementsAre(std::string(kApp) + "::title"));
  EXPECT_THAT(project_.Read(kAppDe), HasSubstr(">[de] General<"));
  EXPECT_EQ(project_.Read(kLibDe), lib_de);
  service_.ClearRequests();
  ASSERT_EQ(Translate(), "");
  EXPECT_THAT(SentTexts(service_), IsEmpty());
}

// gettext: a msgid is its text. The same msgid in two domains is one string sent once, and its
// hash is kept under its own id, as always.
TEST_F(AndroidModulesTest, AMsgidInTwoDomainsIsOneStringKeptUnderItsOwnID) {
  const std::string header = "msgid \"\"\nmsgstr \"\"\n\n";
  project_.Write("priv/gettext/default.pot", header + "msgid \"Save\"\nmsgstr \"\"\n");
  project_.Write("priv/gettext/errors.pot", header + "msgid \"Save\"\nmsgstr \"\"\n");
  project_.WriteConfig({.framework = "phoenix",
                        .target_languages = {"de"},
                        .source_paths = {"priv/gettext/default.pot", "priv/gettext/errors.pot"}});
  ASSERT_EQ(Translate(), "");
  EXPECT_THAT(SentKeys(service_), ElementsAre("Save"));
  const std::string lock = project_.Read(".velkorin.lock");
  EXPECT_THAT(lock, HasSubstr(lockfile::EncodeLockfileKey("Save") + ":"));
  auto parsed = lockfile::ParseLockfile(lock, ".velkorin.lock");
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->HoldsFileCopies());
}

}  // namespace
}  // namespace velkorin::commands
