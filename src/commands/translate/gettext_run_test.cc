// Whole translate runs over gettext projects against the fake service: the target folder a
// project already has for a language with a region, the Plural-Forms warnings of a run, a msgid
// spelled like the key of a message with a context, lockfiles written before, and the template
// as the one source beside the source-language PO file. Each run ends with status 0, msgfmt
// --check and Python's gettext module judge the files written, and the next run sends nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/status/status.h"
#include "commands/translate/run_test_support.h"
#include "commands/translate/translate_test_support.h"
#include "tests/support/common/po_tools.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::CatalogQuery;

constexpr char kTemplate[] = "priv/gettext/default.pot";

const std::string kTemplateText =
    "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
    "#: lib/shop.ex:1\n#, elixir-autogen, elixir-format\nmsgid \"Welcome\"\nmsgstr \"\"\n\n"
    "#: lib/shop.ex:2\n#, elixir-autogen, elixir-format\nmsgid \"Checkout\"\nmsgstr \"\"\n\n"
    "#. Items in the cart\n#: lib/shop.ex:3\n#, elixir-autogen, elixir-format\n"
    "msgid \"%{count} item\"\nmsgid_plural \"%{count} items\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n";

// The header of a target for `language` declaring `plural_forms` ("" for no such line).
std::string Header(const std::string& language, const std::string& plural_forms) {
  std::string header = "msgid \"\"\nmsgstr \"\"\n\"Language: " + language +
                       "\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  if (!plural_forms.empty()) header += "\"Plural-Forms: " + plural_forms + "\\n\"\n";
  return header;
}

// The keys each creation request carried, by target language.
std::map<std::string, std::set<std::string>> SentKeys(
    const velkorin::testing::FakeService& service) {
  std::map<std::string, std::set<std::string>> sent;
  for (const auto& request : service.RequestsTo("POST", "/api/v1/translate")) {
    const nlohmann::json body = request.JSONBody();
    auto& keys = sent[body.value("target_language", "")];
    for (const char* kind : {"strings", "plurals"}) {
      for (const auto& item : body.value(kind, nlohmann::json::array())) {
        keys.insert(item["key"].get<std::string>());
      }
    }
  }
  return sent;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class GettextRunTest : public testing::TranslateRunTest {
 protected:
  // msgfmt --check accepts the project's file `path`, and Python's gettext shows `expected` for
  // `queries` in the catalog it compiles.
  void ExpectShown(const std::string& path, const std::vector<CatalogQuery>& queries,
                   const std::vector<std::string>& expected) {
    ASSERT_TRUE(testsupport::HaveGettextTools());
    const std::string po = project_.Path(path);
    testsupport::ToolOutcome checked = testsupport::MsgfmtCheck(po, po + ".mo");
    ASSERT_TRUE(checked.ok) << path << ":\n" << checked.output << project_.Read(path);
    std::string error;
    auto shown = testsupport::LookUpInCatalog(po + ".mo", queries, &error);
    ASSERT_TRUE(shown.has_value()) << error;
    EXPECT_EQ(*shown, expected) << path;
    project_.Remove(path + ".mo");
  }

  // The next run finds nothing to send.
  void ExpectTheNextRunSendsNothing() {
    service_.ClearRequests();
    std::string out;
    ASSERT_EQ(Translate(&out), "");
    EXPECT_THAT(out, HasSubstr("No strings need translation"));
    EXPECT_THAT(SentKeys(service_), IsEmpty());
  }

  // The queries of the template's three messages, and what a translation into `language` by the
  // fake service shows for them (`welcome` for the first: a reviewed text, or the fake's).
  static std::vector<CatalogQuery> TemplateQueries() {
    return {{.msgid = "Welcome"},
            {.msgid = "Checkout"},
            {.msgid = "%{count} item", .msgid_plural = "%{count} items", .count = 1},
            {.msgid = "%{count} item", .msgid_plural = "%{count} items", .count = 5}};
  }
  static std::vector<std::string> Translated(const std::string& language,
                                             const std::string& welcome) {
    const std::string tag = "[" + language + "] ";
    return {welcome, tag + "Checkout", tag + "%{count} item", tag + "%{count} items"};
  }
};

struct FolderCase {
  std::string name;
  /// Target files there before the run (below priv/gettext), each holding the reviewed
  /// "Welcome".
  std::vector<std::string> existing;
  /// The file the run writes (below priv/gettext), and files it must leave as they were.
  std::string written;
  std::vector<std::string> untouched{};
  /// Folders (below priv/gettext) that must not appear.
  std::vector<std::string> absent{};
  bool warned = false;
};

class GettextFolderTest : public GettextRunTest,
                          public ::testing::WithParamInterface<FolderCase> {};

// A pt-BR folder the project has is where pt-BR goes: only what it lacks is sent, its reviewed
// entries stay byte for byte, and no pt_BR folder appears beside it.
TEST_P(GettextFolderTest, ThePtBRFolderOfTheProjectIsUsed) {
  const FolderCase& c = GetParam();
  project_.Write(kTemplate, kTemplateText);
  const std::string reviewed = Header("pt_BR", "nplurals=2; plural=(n != 1);") +
                               "\n#: lib/shop.ex:1\nmsgid \"Welcome\"\nmsgstr \"Bem-vindo\"\n";
  for (const std::string& file : c.existing) project_.Write("priv/gettext/" + file, reviewed);
  project_.WriteConfig(
      {.framework = "phoenix", .target_languages = {"pt-BR"}, .source_paths = {kTemplate}});

  std::string err;
  ASSERT_EQ(Translate(nullptr, &err), "");
  const bool had_a_target = !c.existing.empty();
  const std::set<std::string> all = {"Welcome", "Checkout", "%{count} item"};
  const std::set<std::string> missing = {"Checkout", "%{count} item"};
  EXPECT_EQ(SentKeys(service_)["pt-BR"], had_a_target ? missing : all);
  const std::string written = "priv/gettext/" + c.written;
  const std::string text = project_.Read(written);
  if (had_a_target) {
    EXPECT_TRUE(text.starts_with(reviewed)) << text;
  }
  ExpectShown(written, TemplateQueries(),
              Translated("pt-BR", had_a_target ? "Bem-vindo" : "[pt-BR] Welcome"));
  for (const std::string& file : c.untouched) {
    EXPECT_EQ(project_.Read("priv/gettext/" + file), reviewed) << file;
  }
  for (const std::string& folder : c.absent) {
    EXPECT_FALSE(project_.Exists("priv/gettext/" + folder)) << folder << " appeared";
  }
  EXPECT_EQ(Count(err, "Warning: both "), c.warned ? 1u : 0u) << err;
  ExpectTheNextRunSendsNothing();
}

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Layouts, GettextFolderTest,
                         ::testing::Values(FolderCase{.name = "DashFolder",
                                                      .existing = {"pt-BR/LC_MESSAGES/default.po"},
                                                      .written = "pt-BR/LC_MESSAGES/default.po",
                                                      .absent = {"pt_BR"}},
                                           FolderCase{.name = "UnderscoreFolder",
                                                      .existing = {"pt_BR/LC_MESSAGES/default.po"},
                                                      .written = "pt_BR/LC_MESSAGES/default.po",
                                                      .absent = {"pt-BR"}},
                                           FolderCase{.name = "NoFolder",
                                                      .existing = {},
                                                      .written = "pt_BR/LC_MESSAGES/default.po",
                                                      .absent = {"pt-BR"}},
                                           FolderCase{.name = "BothFolders",
                                                      .existing = {"pt-BR/LC_MESSAGES/default.po",
                                                                   "pt_BR/LC_MESSAGES/default.po"},
                                                      .written = "pt-BR/LC_MESSAGES/default.po",
                                                      .untouched = {"pt_BR/LC_MESSAGES/default.po"},
                                                      .warned = true}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           return info.param.name;
                         });

// Each Plural-Forms warning of a run is printed once, though the scan, the check and the write
// all read the target; a formula that differs from the table only in white space draws none.
TEST_F(GettextRunTest, EachPluralFormsWarningIsPrintedOnceARun) {
  struct Target {
    std::string language;
    std::string plural_forms;  // "" for a header without the field
    std::vector<std::string> warnings;
  };
  const std::vector<Target> targets = {
      {"de", "nplurals=2;plural=(n!=1);", {}},
      {"fr", "nplurals=2; plural=(n > 1);", {}},
      {"es",
       "nplurals=2; plural=n != 1;",
       {" declares Plural-Forms \"nplurals=2; plural=n != 1;\""}},
      {"ja",
       "",
       {" has no Plural-Forms header; assuming GNU default",
        " has no Plural-Forms header, too few for the msgstr slots of \"ja\""}},
  };
  project_.Write(kTemplate, kTemplateText);
  std::vector<std::string> languages;
  for (const Target& t : targets) {
    languages.push_back(t.language);
    project_.Write("priv/gettext/" + t.language + "/LC_MESSAGES/default.po",
                   Header(t.language, t.plural_forms) + "\nmsgid \"Welcome\"\nmsgstr \"\"\n");
  }
  project_.WriteConfig(
      {.framework = "phoenix", .target_languages = languages, .source_paths = {kTemplate}});

  std::string err;
  ASSERT_EQ(Translate(nullptr, &err), "");
  size_t expected_warnings = 0;
  for (const Target& t : targets) {
    SCOPED_TRACE(t.language);
    const std::string path = "priv/gettext/" + t.language + "/LC_MESSAGES/default.po";
    for (const std::string& warning : t.warnings) {
      EXPECT_EQ(Count(err, path + warning), 1u) << err;
    }
    expected_warnings += t.warnings.size();
    std::vector<std::string> shown = Translated(t.language, "[" + t.language + "] Welcome");
    if (t.language == "ja") shown[2] = shown[3];  // one form, the "other" text
    ExpectShown(path, TemplateQueries(), shown);
  }
  EXPECT_EQ(Count(err, "Plural-Forms"), expected_warnings) << err;
  ExpectTheNextRunSendsNothing();
}

// A msgid spelled like the key of a message with a context is sent and written as a message
// of its own, beside that message.
TEST_F(GettextRunTest, AMsgidSpelledLikeAContextKeyIsTranslated) {
  const std::string spelled = "__vk_ctx__:bWVudQ:T3Blbg";  // the key of msgctxt menu, msgid Open
  project_.Write(kTemplate,
                 "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                 "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\"\n\nmsgid \"" +
                     spelled + "\"\nmsgstr \"\"\n");
  project_.WriteConfig(
      {.framework = "phoenix", .target_languages = {"de"}, .source_paths = {kTemplate}});
  ASSERT_EQ(Translate(), "");
  EXPECT_EQ(SentKeys(service_)["de"].size(), 2u);
  const std::string target = "priv/gettext/de/LC_MESSAGES/default.po";
  EXPECT_THAT(project_.Read(target), Not(HasSubstr("msgctxt \"\"")));
  ExpectShown(target, {{.context = "menu", .msgid = "Open"}, {.msgid = spelled}},
              {"[de] Open", "[de] " + spelled});
  ExpectTheNextRunSendsNothing();
}

// The keys of messages with a context are stored in the lockfile as before: a lockfile written
// before still finds them. Here it records an older plural source, so the group is sent again.
TEST_F(GettextRunTest, ALockfileWrittenBeforeFindsItsContextEntries) {
  project_.Write(
      kTemplate,
      "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgctxt \"cart\"\nmsgid \"%{count} item\"\nmsgid_plural \"%{count} articles\"\n"
      "msgstr[0] \"\"\nmsgstr[1] \"\"\n\nmsgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\"\n");
  const std::string target = "priv/gettext/de/LC_MESSAGES/default.po";
  project_.Write(target, Header("de", "nplurals=2; plural=(n != 1);") +
                             "\nmsgctxt \"cart\"\nmsgid \"%{count} item\"\n"
                             "msgid_plural \"%{count} items\"\nmsgstr[0] \"%{count} Artikel\"\n"
                             "msgstr[1] \"%{count} Artikel\"\n\nmsgctxt \"menu\"\nmsgid \"Open\"\n"
                             "msgstr \"Öffnen\"\n");
  // As written before: "b64:" and the key in URL-safe Base64; the hashes are the SHA-256 of
  // "%{count} item", "%{count} items" (the older plural source) and "Open".
  project_.Write(
      ".velkorin.lock",
      "version: 1\ngenerated_at: \"2024-05-01T10:00:00Z\"\nsource_files:\n"
      "    priv/gettext/default.pot:\n"
      "        - b64:X192a19jdHhfXzpZMkZ5ZEE6Slh0amIzVnVkSDBnYVhSbGJRLm9uZQ\n"
      "        - b64:X192a19jdHhfXzpZMkZ5ZEE6Slh0amIzVnVkSDBnYVhSbGJRLm90aGVy\n"
      "        - b64:X192a19jdHhfXzpiV1Z1ZFE6VDNCbGJn\n"
      "entries:\n"
      "    b64:X192a19jdHhfXzpZMkZ5ZEE6Slh0amIzVnVkSDBnYVhSbGJRLm9uZQ:\n"
      "        source_hash: b37387e58a82155966e56b03de8b2bf9551e56e3120acc2ed40ac84daa7b1d5a\n"
      "    b64:X192a19jdHhfXzpZMkZ5ZEE6Slh0amIzVnVkSDBnYVhSbGJRLm90aGVy:\n"
      "        source_hash: c07634b1de96a2cb1abfe227efc23e9c04ba5b5c6bf53045a1e1cafc3940f772\n"
      "    b64:X192a19jdHhfXzpiV1Z1ZFE6VDNCbGJn:\n"
      "        source_hash: ed077f3d8125d60dca1979c7133601bd187d47c73ed9975028f677e49e709942\n");
  project_.WriteConfig(
      {.framework = "phoenix", .target_languages = {"de"}, .source_paths = {kTemplate}});
  ASSERT_EQ(Translate(), "");
  EXPECT_EQ(SentKeys(service_)["de"],
            (std::set<std::string>{"__vk_ctx__:Y2FydA:JXtjb3VudH0gaXRlbQ"}));
  ExpectShown(target,
              {{.context = "cart",
                .msgid = "%{count} item",
                .msgid_plural = "%{count} articles",
                .count = 5},
               {.context = "menu", .msgid = "Open"}},
              {"[de] %{count} articles", "Öffnen"});
  ExpectTheNextRunSendsNothing();
}

// With the source-language PO file configured beside the template (as init's gettext step
// leaves it), every string has one source: status, the dry run and the run count it once.
TEST_F(GettextRunTest, TheTemplateIsTheOneSourceBesideTheEnglishPO) {
  const std::string english = "priv/gettext/en/LC_MESSAGES/default.po";
  project_.Write(kTemplate, kTemplateText);
  std::string english_text = kTemplateText;
  english_text.replace(english_text.find("\"Content-Type"), 0, "\"Language: en\\n\"\n");
  project_.Write(english, english_text);
  project_.WriteConfig(
      {.framework = "phoenix", .target_languages = {"de"}, .source_paths = {kTemplate, english}});

  testing::TestRun status_run;
  ASSERT_TRUE(RunStatus(status_run.run, /*json=*/true)) << status_run.err.str();
  const nlohmann::json status = nlohmann::json::parse(status_run.out.str());
  EXPECT_EQ(status["total_source_strings"], 4);
  EXPECT_EQ(status["source_files"][0]["string_count"], 4);
  EXPECT_EQ(status["source_files"][1]["string_count"], 0);
  EXPECT_EQ(status["languages"][0]["missing_string_count"], 4);

  std::string dry;
  ASSERT_EQ(Translate(&dry, nullptr, /*dry_run=*/true), "");
  EXPECT_THAT(dry, HasSubstr("Total source strings: 4\n"));
  EXPECT_THAT(dry, HasSubstr("  de: 4 strings\n"));

  ASSERT_EQ(Translate(), "");
  const std::string target = "priv/gettext/de/LC_MESSAGES/default.po";
  const std::string written = project_.Read(target);
  for (const char* msgid : {"\"Welcome\"", "\"Checkout\"", "\"%{count} item\""}) {
    EXPECT_EQ(Count(written, "msgid " + std::string(msgid)), 1u) << written;
  }
  ExpectShown(target, TemplateQueries(), Translated("de", "[de] Welcome"));
  EXPECT_EQ(project_.Read(english), english_text);
  ExpectTheNextRunSendsNothing();
}

}  // namespace
}  // namespace velkorin::commands
