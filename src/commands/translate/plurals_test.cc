// Whole translate runs against the fake service over small projects of each format: a run writes
// only what was needed, a translated project converges (the next run sends nothing), and nothing
// is sent that could not be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/run_test_support.h"
#include "commands/translate/scan.h"
#include "commands/translate/translate.h"
#include "commands/translate/translate_test_support.h"
#include "platform/process.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One project for the convergence test: the files to start with, the configuration, and what the
// targets must and must not contain after the first run. The paths are relative to the project.
struct Case {
  std::string name;
  std::string framework;
  std::vector<std::string> source_paths;
  std::vector<std::string> targets;
  /// Files written before the first run.
  std::map<std::string, std::string> files;
  /// Per target file after the first run: texts it must hold and texts it must not.
  std::map<std::string, std::vector<std::string>> holds{};
  std::map<std::string, std::vector<std::string>> lacks{};
};

// The search resumes one byte after each hit, so overlapping matches count too: "aa" occurs twice
// in "aaa". Tests use it where finding a text is not enough and a second copy would be a fault.
size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

using testing::TranslateRunTest;

// Joins the run fixture with a `Case` parameter, so each format is a test of its own and starts
// from its own project and service.
class ConvergenceTest : public TranslateRunTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ConvergenceTest, WritesWhatIsNeededOnceAndTheNextRunSendsNothing) {
  const Case& c = GetParam();
  for (const auto& [path, text] : c.files) project_.Write(path, text);
  project_.WriteConfig(
      {.framework = c.framework, .target_languages = c.targets, .source_paths = c.source_paths});

  // `Translate` gives the error text, and an empty string stands for success, so a failing run
  // shows its message in the test output.
  ASSERT_EQ(Translate(), "");
  for (const auto& [path, texts] : c.holds) {
    const std::string written = project_.Read(path);
    for (const std::string& text : texts) {
      // Exactly one occurrence is asked for: zero means that the string was not written, two that
      // it was added beside an existing copy.
      EXPECT_EQ(Count(written, text), 1u) << path << " should hold " << text << " once:\n"
                                          << written;
    }
  }
  for (const auto& [path, texts] : c.lacks) {
    for (const std::string& text : texts) EXPECT_THAT(project_.Read(path), Not(HasSubstr(text)));
  }

  // Forgets the first run's requests. Otherwise its translate jobs would still be listed and the
  // check that the second run sends nothing could not hold.
  service_.ClearRequests();
  std::string out;
  ASSERT_EQ(Translate(&out), "");
  // The message and the request list are checked together, since a run could print that nothing is
  // needed and still create a job, or stay silent about having none.
  EXPECT_THAT(out, HasSubstr("No strings need translation"));
  EXPECT_TRUE(service_.RequestsTo("POST", "/api/v1/translate").empty());
}

// English uses only "one" and "other" by the CLDR rules, and Japanese only "other". The "zero"
// item is therefore a form that no Japanese target should receive, and "one" should not reach it
// either.
const char kAndroidPlural[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
    "    <string name=\"title\">Title</string>\n"
    "    <plurals name=\"files\">\n"
    "        <item quantity=\"zero\">No files</item>\n"
    "        <item quantity=\"one\">%d file</item>\n"
    "        <item quantity=\"other\">%d files</item>\n"
    "    </plurals>\n</resources>\n";
// Reuses the name "title" from the app module with the same text, so a run that told strings apart
// by name alone would leave one of the modules without its translation.
const char kLibrary[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
    "    <string name=\"title\">Title</string>\n</resources>\n";

// The targets pair a language with a single plural form, Japanese, with others. For go-i18n the
// bare prefix "[ja] " must occur once in the whole file, which shows that just one form was
// translated. The "lacks" lists include the opening or closing mark where needed: "[ja] %d file<"
// cannot match inside "[ja] %d files<".
std::vector<Case> Cases() {
  return {
      {.name = "android",
       .framework = "android",
       .source_paths = {"app/src/main/res/values/strings.xml",
                        "lib/src/main/res/values/strings.xml"},
       .targets = {"ja", "zh-Hans"},
       .files = {{"app/src/main/res/values/strings.xml", kAndroidPlural},
                 {"lib/src/main/res/values/strings.xml", kLibrary}},
       // A name in the app and in a library module: each module's target gets it once.
       .holds = {{"app/src/main/res/values-ja/strings.xml",
                  {"name=\"title\"", ">[ja] %d files<", ">[ja] Title<"}},
                 {"lib/src/main/res/values-ja/strings.xml", {"name=\"title\""}}},
       .lacks = {{"app/src/main/res/values-ja/strings.xml", {"[ja] %d file<", "No files"}}}},
      {.name = "goi18n",
       .framework = "go-i18n",
       .source_paths = {"locales/en.json"},
       .targets = {"ja", "zh-Hans"},
       .files = {{"locales/en.json",
                  "[\n  {\n    \"id\": \"files\",\n    \"translation\": {\n      \"zero\": "
                  "\"No files\",\n      \"one\": \"{{.Count}} file\",\n      \"other\": "
                  "\"{{.Count}} files\"\n    }\n  }\n]\n"}},
       .holds = {{"locales/ja.json", {"[ja] {{.Count}} files", "[ja] "}}},
       .lacks = {{"locales/ja.json", {"No files"}}}},
      {.name = "i18next",
       .framework = "react",
       .source_paths = {"public/locales/en/translation.json"},
       .targets = {"ja", "de"},
       .files = {{"public/locales/en/translation.json",
                  "{\n  \"files_zero\": \"No files\",\n  \"files_one\": \"{{count}} file\",\n"
                  "  \"files_other\": \"{{count}} files\"\n}\n"}},
       // "_zero" is used for a count of 0 in every language: it reaches every target.
       .holds = {{"public/locales/ja/translation.json",
                  {"\"files_other\": \"[ja] {{count}} files\"",
                   "\"files_zero\": \"[ja] No files\""}},
                 {"public/locales/de/translation.json",
                  {"\"files_zero\": \"[de] No files\"", "\"files_one\": \"[de] {{count}} file\""}}},
       .lacks = {{"public/locales/ja/translation.json", {"files_one"}}}},
      {.name = "gettext",
       .framework = "phoenix",
       .source_paths = {"priv/gettext/default.pot", "priv/gettext/errors.pot"},
       .targets = {"ja", "de"},
       .files = {{"priv/gettext/default.pot",
                  "msgid \"\"\nmsgstr \"\"\n\nmsgid \"Save\"\nmsgstr \"\"\n\n"
                  "msgid \"%{count} file\"\nmsgid_plural \"%{count} files\"\n"
                  "msgstr[0] \"\"\nmsgstr[1] \"\"\n"},
                 {"priv/gettext/errors.pot",
                  "msgid \"\"\nmsgstr \"\"\n\nmsgid \"Save\"\nmsgstr \"\"\n"}},
       // The same msgid in two domains reaches both.
       .holds = {{"priv/gettext/de/LC_MESSAGES/default.po", {"msgstr \"[de] Save\""}},
                 {"priv/gettext/de/LC_MESSAGES/errors.po", {"msgstr \"[de] Save\""}},
                 {"priv/gettext/ja/LC_MESSAGES/default.po", {"[ja] %{count} files"}}}},
      {.name = "flutter",
       .framework = "flutter",
       .source_paths = {"lib/l10n/app_en.arb"},
       .targets = {"ja", "de"},
       .files = {{"lib/l10n/app_en.arb",
                  "{\n  \"@@locale\": \"en\",\n  \"title\": \"Title\",\n  \"files\": \"{count, "
                  "plural, =0{No files} one{{count} file} other{{count} files}}\"\n}\n"}},
       .holds = {{"lib/l10n/app_de.arb", {"[de] Title"}}}},
  };
}

// GoogleTest finds this overload through the namespace of `Case` and prints the name in failure
// messages instead of dumping the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Formats, ConvergenceTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // The name becomes part of the test's name, so it must be unique within
                           // the suite and made of letters, digits and underscores.
                           return info.param.name;
                         });

// A final line break adds no empty line at the end, so the number of lines is the same with or
// without it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The plural groups of the translate requests, per target language.
std::map<std::string, nlohmann::json> PluralsByLanguage(
    const velkorin::testing::FakeService& service) {
  std::map<std::string, nlohmann::json> plurals;
  for (const auto& request : service.RequestsTo("POST", "/api/v1/translate")) {
    const nlohmann::json body = request.JSONBody();
    // A request without plurals still gives its language an empty array, so counting the languages
    // also counts those jobs. A second request for the same language would replace the first one's
    // groups.
    plurals[body.value("target_language", "")] = body.value("plurals", nlohmann::json::array());
  }
  return plurals;
}

// A Polish target that holds only "_one" and "_other" lacks forms Polish needs: the whole group
// goes out, and "_few" and "_many" are added.
TEST_F(TranslateRunTest, PolishTargetWithOnlyOneAndOtherGetsFewAndMany) {
  const std::string source = "public/locales/en/translation.json";
  const std::string target = "public/locales/pl/translation.json";
  project_.Write(source,
                 "{\n  \"title\": \"Title\",\n  \"files_one\": \"{{count}} file\",\n"
                 "  \"files_other\": \"{{count}} files\"\n}\n");
  // The target already has its title and two of the forms, and there is no lockfile yet. What the
  // target holds therefore decides, and only the incomplete plural group should be sent.
  project_.Write(target,
                 "{\n  \"title\": \"Tytuł\",\n  \"files_one\": \"{{count}} plik\",\n"
                 "  \"files_other\": \"{{count}} pliku\"\n}\n");
  project_.WriteConfig(
      {.framework = "react", .target_languages = {"pl"}, .source_paths = {source}});
  ASSERT_EQ(Translate(), "");

  const auto plurals = PluralsByLanguage(service_);
  ASSERT_EQ(plurals.count("pl"), 1u);
  ASSERT_EQ(plurals.at("pl").size(), 1u) << plurals.at("pl").dump();
  // The request carries the two source forms and no "few" or "many"; the service fills those in.
  // That is why both are expected below with the text of "other" behind the "[pl]" mark.
  EXPECT_EQ(plurals.at("pl")[0]["forms"],
            nlohmann::json({{"one", "{{count}} file"}, {"other", "{{count}} files"}}));
  const std::string written = project_.Read(target);
  EXPECT_THAT(written, HasSubstr("\"files_few\": \"[pl] {{count}} files\"")) << written;
  EXPECT_THAT(written, HasSubstr("\"files_many\": \"[pl] {{count}} files\"")) << written;
  EXPECT_THAT(written, HasSubstr("\"title\": \"Tytuł\"")) << written;
  // The group is written back as a whole, so "one" must replace the existing line and not be added
  // a second time.
  EXPECT_EQ(Count(written, "files_one"), 1u) << written;
}

// The same msgid in two domains: each domain's PO file gets it, and msgfmt accepts every file.
TEST_F(TranslateRunTest, SameMsgidInTwoDomainsReachesBothAndMsgfmtAcceptsThem) {
  // In a PO file the entry with the empty msgid is the header. Both templates start with it, so it
  // is also an id that the two domains share.
  const std::string header = "msgid \"\"\nmsgstr \"\"\n\n";
  project_.Write("priv/gettext/default.pot",
                 header +
                     "msgid \"Save\"\nmsgstr \"\"\n\nmsgid \"%{count} file\"\n"
                     "msgid_plural \"%{count} files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n");
  project_.Write("priv/gettext/errors.pot", header + "msgid \"Save\"\nmsgstr \"\"\n");
  project_.WriteConfig({.framework = "phoenix",
                        .target_languages = {"de", "ru"},
                        .source_paths = {"priv/gettext/default.pot", "priv/gettext/errors.pot"}});
  std::string warnings;
  ASSERT_EQ(Translate(nullptr, &warnings), "");
  // That phrase belongs to the warning about colliding ids. Equal msgids in different domains are
  // separate strings and must not trigger it.
  EXPECT_THAT(warnings, Not(HasSubstr("more than once")));

  for (const std::string lang : {"de", "ru"}) {
    for (const std::string domain : {"default", "errors"}) {
      const std::string path = "priv/gettext/" + lang + "/LC_MESSAGES/" + domain + ".po";
      const std::string written = project_.Read(path);
      EXPECT_EQ(Count(written, "msgstr \"[" + lang + "] Save\""), 1u) << path << ":\n" << written;
      // Runs the gettext tool itself as the judge of the written syntax, so `msgfmt` has to be
      // installed where the tests run. The compiled catalogue goes to /dev/null, and both output
      // streams are captured together so that its complaints appear in the failure message.
      platform::Command cmd;
      cmd.program = "msgfmt";
      cmd.args = {"--check", "-o", "/dev/null", project_.dir() + "/" + path};
      cmd.output = platform::Command::Output::kCombined;
      const platform::RunResult run = platform::Run(platform::Context::Background(), cmd);
      EXPECT_TRUE(run.status.has_value()) << path << ":\n" << run.output << "\n" << written;
    }
  }
}

// Ids that collide in a go-i18n source: a repeated id, and a plain id that a plural form also
// has. Each gives one warning naming both entries, and the last text is the one sent.
TEST_F(TranslateRunTest, CollidingIdsWarnOnceNamingBothAndTheLastTextIsSent) {
  project_.Write("locales/en.json",
                 "[\n  {\"id\": \"title\", \"translation\": \"Old title\"},\n"
                 "  {\"id\": \"files\", \"translation\": {\"one\": \"{{.Count}} file\", "
                 "\"other\": \"{{.Count}} files\"}},\n"
                 "  {\"id\": \"title\", \"translation\": \"New title\"},\n"
                 "  {\"id\": \"files.one\", \"translation\": \"One file\"}\n]\n");
  project_.WriteConfig(
      {.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {"locales/en.json"}});
  std::string warnings;
  ASSERT_EQ(Translate(nullptr, &warnings), "");

  // One warning is expected for each collision, not one for each entry. The "title" warning names
  // its id and file twice because both entries share them, which is why two occurrences are
  // counted there.
  ASSERT_EQ(Count(warnings, "more than once"), 2u) << warnings;
  // go-i18n numbers a repeated id's lines by the id: its two lines are not told apart.
  EXPECT_EQ(Count(warnings, "\"title\" (locales/en.json)"), 2u) << warnings;
  EXPECT_THAT(warnings, HasSubstr("\"files\" [one] (locales/en.json, line 3) and \"files.one\" "
                                  "(line 5)"));

  const auto requests = service_.RequestsTo("POST", "/api/v1/translate");
  ASSERT_EQ(requests.size(), 1u);
  const std::string body = requests[0].body;
  EXPECT_THAT(body, HasSubstr("New title"));
  EXPECT_THAT(body, Not(HasSubstr("Old title")));
  // The later entry replaces the earlier one: the key goes out once, with the text "New title".
  EXPECT_EQ(Count(body, "\"title\""), 1u) << body;
}

// One format for the edited plural test: the source before and after the edit, and the exact
// pieces of text to look for in the targets.
struct EditCase {
  std::string name;
  std::string framework;
  std::string source_path;
  /// The target file of a language: `target_prefix` + language + `target_suffix`.
  std::string target_prefix;
  std::string target_suffix;
  std::string source;
  /// `source` with only the "other" text of the plural edited.
  std::string edited;
  // The bare text as the request carries it. It is also searched for in the target behind the
  // language mark, so it holds no quotes or tags.
  std::string new_other;
  /// The "one" form of the Russian target as the first run writes it, and a stale hand edit.
  std::string ru_one;
  // The text put in place of `ru_one`. It must keep the surrounding marks so that the target can
  // still be parsed.
  std::string ru_one_stale;
};

class EditedPluralTest : public TranslateRunTest, public ::testing::WithParamInterface<EditCase> {};

// Editing only "other" sends the whole group again and rewrites every form of it (the stale
// "one" of ru is mended too); no other line of the targets changes.
TEST_P(EditedPluralTest, ResendsTheWholeGroupAndRewritesOnlyItsForms) {
  const EditCase& c = GetParam();
  project_.Write(c.source_path, c.source);
  project_.WriteConfig({.framework = c.framework,
                        .target_languages = {"de", "ru"},
                        .source_paths = {c.source_path}});
  // The first run creates both targets and records the source texts, which the second run needs in
  // order to see that only the plural has changed.
  ASSERT_EQ(Translate(), "");

  const auto target = [&](const std::string& lang) {
    return c.target_prefix + lang + c.target_suffix;
  };
  std::string ru = project_.Read(target("ru"));
  // Checked before the replacement: if the text were missing, `find` would give npos and `replace`
  // would throw; with two copies, the wrong one might be edited.
  ASSERT_EQ(Count(ru, c.ru_one), 1u) << ru;
  ru.replace(ru.find(c.ru_one), c.ru_one.size(), c.ru_one_stale);
  project_.Write(target("ru"), ru);
  // The snapshot is taken after the stale edit, so mending that form counts as a changed line
  // below.
  std::map<std::string, std::string> before = {{"de", project_.Read(target("de"))}, {"ru", ru}};

  project_.Write(c.source_path, c.edited);
  service_.ClearRequests();
  ASSERT_EQ(Translate(), "");

  const auto plurals = PluralsByLanguage(service_);
  // The stale edit is in the Russian target alone, yet both languages must be sent again, because
  // it is the source text that changed.
  ASSERT_EQ(plurals.size(), 2u);
  for (const auto& [lang, groups] : plurals) {
    ASSERT_EQ(groups.size(), 1u) << lang << ": " << groups.dump();
    const nlohmann::json forms = groups[0]["forms"];
    // Both source forms are expected although only "other" was edited: a plural is translated as a
    // unit and never form by form.
    EXPECT_EQ(forms.size(), 2u) << lang << ": " << groups.dump();
    EXPECT_EQ(forms.value("other", ""), c.new_other) << lang << ": " << groups.dump();
  }
  // Neither "title" nor "bye" changed, so the requests must not even have a "strings" member.
  for (const auto& request : service_.RequestsTo("POST", "/api/v1/translate")) {
    EXPECT_FALSE(request.JSONBody().contains("strings")) << request.body;
  }

  // de: "other" changes (its "one" is rewritten to the same text); ru: one, few, many, other.
  const std::map<std::string, size_t> changed_lines = {{"de", 1}, {"ru", 4}};
  for (const auto& [lang, old_text] : before) {
    const std::string now = project_.Read(target(lang));
    const std::vector<std::string> old_lines = Lines(old_text), new_lines = Lines(now);
    // Lines are compared by position, which only works when nothing was added or removed. An equal
    // count also shows that the forms were rewritten in place.
    ASSERT_EQ(old_lines.size(), new_lines.size()) << lang << ":\n" << old_text << "\n" << now;
    size_t changed = 0;
    const std::string fresh_other = "[" + lang + "] " + c.new_other;
    for (size_t i = 0; i < old_lines.size(); ++i) {
      if (old_lines[i] == new_lines[i]) continue;
      ++changed;
      // A changed line must hold either the new "other" text behind the language mark or the
      // mended Russian "one". In ru the mended form is one line, and few, many and other each give
      // "[ru] " plus the new text, which makes four.
      EXPECT_TRUE(new_lines[i].find(fresh_other) != std::string::npos ||
                  new_lines[i].find(c.ru_one) != std::string::npos)
          << lang << " line " << i + 1 << " changed outside the plural:\n"
          << old_lines[i] << "\n"
          << new_lines[i];
    }
    EXPECT_EQ(changed, changed_lines.at(lang)) << lang << ":\n" << old_text << "\n" << now;
  }
}

// A plain string stands on each side of the plural, so a rewrite that spills over its edges
// changes a line the test does not allow.
const char kAndroidEdit[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
    "    <string name=\"title\">Title</string>\n"
    "    <plurals name=\"files\">\n"
    "        <item quantity=\"one\">%d file</item>\n"
    "        <item quantity=\"other\">%d files</item>\n"
    "    </plurals>\n"
    "    <string name=\"bye\">Bye</string>\n</resources>\n";
// Each value stands on its own line, since the test compares the targets line by line.
const char kGoEdit[] =
    "[\n  {\n    \"id\": \"title\",\n    \"translation\": \"Title\"\n  },\n"
    "  {\n    \"id\": \"files\",\n    \"translation\": {\n      \"one\": \"{{.Count}} file\",\n"
    "      \"other\": \"{{.Count}} files\"\n    }\n  },\n"
    "  {\n    \"id\": \"bye\",\n    \"translation\": \"Bye\"\n  }\n]\n";

// Replaces only the first occurrence. `from` has to be present, otherwise `find` gives npos and
// `replace` throws std::out_of_range while the cases are being built.
std::string Edited(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The search texts include the marks around a value. ">%d files<" matches the item and not the
// attribute name="files", and ">[ru] %d file<" does not match inside ">[ru] %d files<", so the
// count of one in the test holds.
std::vector<EditCase> EditCases() {
  return {
      {.name = "android",
       .framework = "android",
       .source_path = "app/src/main/res/values/strings.xml",
       .target_prefix = "app/src/main/res/values-",
       .target_suffix = "/strings.xml",
       .source = kAndroidEdit,
       .edited = Edited(kAndroidEdit, ">%d files<", ">%d documents<"),
       .new_other = "%d documents",
       .ru_one = ">[ru] %d file<",
       .ru_one_stale = ">stale<"},
      {.name = "goi18n",
       .framework = "go-i18n",
       .source_path = "locales/en.json",
       .target_prefix = "locales/",
       .target_suffix = ".json",
       .source = kGoEdit,
       .edited = Edited(kGoEdit, "\"{{.Count}} files\"", "\"{{.Count}} documents\""),
       .new_other = "{{.Count}} documents",
       .ru_one = "\"[ru] {{.Count}} file\"",
       .ru_one_stale = "\"stale\""},
  };
}

// Prints the case by its name in failure messages instead of its raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Formats, EditedPluralTest, ::testing::ValuesIn(EditCases()),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                           return info.param.name;
                         });

// A source that can be read, a target that the update must refuse, and the part of the error that
// explains why.
struct RefusedCase {
  std::string name;
  std::string framework;
  std::string source_path;
  std::string source;
  std::string target_path;
  /// The target's text, or the text of a file outside the project it links to.
  std::string target;
  // When set, `target` is written outside the project and `target_path` becomes a symbolic link to
  // it. The default lets the other cases leave the field out.
  bool link_out_of_project = false;
  /// What the error says besides the target's name.
  std::string error;
};

class RefusedTargetTest : public TranslateRunTest,
                          public ::testing::WithParamInterface<RefusedCase> {};

// A target the update would refuse fails the scan, in a dry run and in a real one, with the
// update's own error naming the file: no job is created, and the target stays as it was.
TEST_P(RefusedTargetTest, FailsTheScanNamingTheTargetBeforeAnyJob) {
  const RefusedCase& c = GetParam();
  project_.Write(c.source_path, c.source);
  // A separate temporary directory, so that a file in it is really outside the project; it lives
  // until the test ends, which keeps the link valid through both runs.
  testsupport::TempDir outside;
  if (c.link_out_of_project) {
    const std::string real = outside.Write("de.json", c.target);
    const std::filesystem::path link = std::filesystem::path(project_.dir()) / c.target_path;
    // The link's folder has to exist before the link can be made, since nothing has been written
    // to that locale yet.
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(real, link);
  } else {
    project_.Write(c.target_path, c.target);
  }
  project_.WriteConfig(
      {.framework = c.framework, .target_languages = {"de"}, .source_paths = {c.source_path}});

  // The dry run comes first and must leave the target alone, so the real run meets the same state.
  // Both have to fail in the same way, or a dry run would promise something the real run cannot
  // do.
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "--dry-run" : "translate");
    const std::string error = Translate(nullptr, nullptr, dry_run);
    EXPECT_THAT(error, HasSubstr("cannot be written"));
    EXPECT_THAT(error, HasSubstr(c.target_path));
    EXPECT_THAT(error, HasSubstr(c.error));
    EXPECT_TRUE(service_.RequestsTo("POST", "/api/v1/translate").empty());
    // For the linked case this reads through the link, so it also shows that the file outside the
    // project was not altered.
    EXPECT_EQ(project_.Read(c.target_path), c.target);
  }
}

// Two strings, of which the ARB targets below hold only "a": the missing "b" gives the run a
// reason to write to the target.
const char kArbSource[] = "{\n  \"@@locale\": \"en\",\n  \"a\": \"A\",\n  \"b\": \"B\"\n}\n";
const char kPoSource[] =
    "msgid \"\"\nmsgstr \"\"\n\nmsgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\"\nmsgstr \"\"\n";

// Each target has a single fault. The duplicate in "flutter_duplicate_key" sits inside the
// metadata of "@a", below the top level, and the target of the link case is valid JSON, so that
// only its location can be the cause of the refusal.
std::vector<RefusedCase> RefusedCases() {
  const std::string i18next_source = "{\n  \"a\": \"A\",\n  \"b\": \"B\"\n}\n";
  return {
      {.name = "i18next_duplicate_key",
       .framework = "react",
       .source_path = "public/locales/en/translation.json",
       .source = i18next_source,
       .target_path = "public/locales/de/translation.json",
       .target = "{\n  \"a\": \"x\",\n  \"a\": \"y\"\n}\n",
       .error = "duplicate key \"a\""},
      {.name = "i18next_text_after_the_value",
       .framework = "react",
       .source_path = "public/locales/en/translation.json",
       .source = i18next_source,
       .target_path = "public/locales/de/translation.json",
       .target = "{\n  \"a\": \"x\"\n}\n{\"b\": \"y\"}\n",
       .error = "text after the top-level value"},
      {.name = "i18next_link_out_of_the_project",
       .framework = "react",
       .source_path = "public/locales/en/translation.json",
       .source = i18next_source,
       .target_path = "public/locales/de/translation.json",
       .target = "{\n  \"a\": \"x\"\n}\n",
       .link_out_of_project = true,
       .error = "outside"},
      {.name = "goi18n_duplicate_key",
       .framework = "go-i18n",
       .source_path = "locales/en.json",
       .source = "[\n  {\"id\": \"a\", \"translation\": \"A\"},\n"
                 "  {\"id\": \"b\", \"translation\": \"B\"}\n]\n",
       .target_path = "locales/de.json",
       .target = "[\n  {\"id\": \"a\", \"translation\": \"x\", \"translation\": \"y\"}\n]\n",
       .error = "duplicate key \"translation\""},
      {.name = "flutter_duplicate_key",
       .framework = "flutter",
       .source_path = "lib/l10n/app_en.arb",
       .source = kArbSource,
       .target_path = "lib/l10n/app_de.arb",
       .target = "{\n  \"a\": \"x\",\n  \"@a\": {\"x\": 1, \"x\": 2}\n}\n",
       .error = "duplicate key \"x\""},
      // A message named twice, as for the other JSON formats (no longer one of them dropped).
      {.name = "flutter_arb_message_named_twice",
       .framework = "flutter",
       .source_path = "lib/l10n/app_en.arb",
       .source = kArbSource,
       .target_path = "lib/l10n/app_de.arb",
       .target = "{\n  \"@@locale\": \"de\",\n  \"a\": \"x\",\n  \"a\": \"y\"\n}\n",
       .error = "duplicate key \"a\""},
      {.name = "flutter_json_message_named_twice",
       .framework = "flutter",
       .source_path = "assets/i18n/en.json",
       .source = "{\n  \"a\": \"A\",\n  \"b\": \"B\"\n}\n",
       .target_path = "assets/i18n/de.json",
       .target = "{\n  \"a\": \"x\",\n  \"a\": \"y\"\n}\n",
       .error = "duplicate key \"a\""},
      {.name = "android_duplicate_key",
       .framework = "android",
       .source_path = "app/src/main/res/values/strings.xml",
       .source = "<resources>\n    <string name=\"a\">A</string>\n"
                 "    <string name=\"b\">B</string>\n</resources>\n",
       .target_path = "app/src/main/res/values-de/strings.xml",
       .target = "<resources>\n    <string name=\"a\">x</string>\n"
                 "    <string name=\"a\">y</string>\n</resources>\n",
       .error = "resource \"a\" is defined twice"},
      {.name = "gettext_duplicate_key",
       .framework = "phoenix",
       .source_path = "priv/gettext/default.pot",
       .source = kPoSource,
       .target_path = "priv/gettext/de/LC_MESSAGES/default.po",
       .target = "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\nmsgid \"a\"\nmsgstr \"x\"\n\n"
                 "msgid \"a\"\nmsgstr \"y\"\n",
       .error = "duplicate message definition: msgid \"a\""},
  };
}

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
// Gives one test for each refused target, named after its case.
INSTANTIATE_TEST_SUITE_P(Formats, RefusedTargetTest, ::testing::ValuesIn(RefusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return info.param.name;
                         });

// A key the target cannot take (its parent is a text there) is reported at the scan and never
// sent: a second run reports it again and still sends nothing.
TEST_F(TranslateRunTest, AStringTheTargetCannotPlaceIsReportedAndNeverSent) {
  const std::string source = "public/locales/en/translation.json";
  const std::string target = "public/locales/de/translation.json";
  // The source nests "b" under "a", while the target holds the text "x" at "a". Placing "a.b"
  // would mean replacing that text with an object. "c" is already translated, so nothing else is
  // left to send.
  project_.Write(source, "{\n  \"a\": {\n    \"b\": \"B\"\n  },\n  \"c\": \"C\"\n}\n");
  const std::string held = "{\n  \"a\": \"x\",\n  \"c\": \"y\"\n}\n";
  project_.Write(target, held);
  project_.WriteConfig(
      {.framework = "react", .target_languages = {"de"}, .source_paths = {source}});
  // The second run shows that the skipped key was not recorded as done by the first: it has to be
  // reported again, with the same outcome.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    std::string out, warnings;
    ASSERT_EQ(Translate(&out, &warnings), "");
    EXPECT_THAT(warnings, HasSubstr("skipping key \"a.b\" in " + target)) << warnings;
    EXPECT_THAT(out, HasSubstr("No strings need translation"));
    EXPECT_TRUE(service_.RequestsTo("POST", "/api/v1/translate").empty());
    // The whole file is compared, so the text at "a" must survive and no partial entry for "a.b"
    // may appear.
    EXPECT_EQ(project_.Read(target), held);
  }
}

}  // namespace
}  // namespace velkorin::commands
