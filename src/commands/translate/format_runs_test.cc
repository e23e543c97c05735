// Whole translate runs over small projects of each format, in process against the fake service:
// what a run writes is judged by the format's own reader (xmllint, Python's json), the run's
// exit status is checked, and a second run must send nothing (or only what failed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/translate.h"
#include "commands/translate/translate_test_support.h"
#include "frameworks/json/json_test_support.h"
#include "platform/process.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One project in a temporary folder (a git repository) with its configuration, the fake service
// and `translate --yes --force` runs in it.
class ProjectRun {
 public:
  ProjectRun(const testsupport::ProjectConfig& config,
             const std::map<std::string, std::string>& files,
             velkorin::testing::FakeServiceConfig service = {})
      : chdir_(project_.dir()), service_(std::move(service)) {
    for (const auto& [name, value] : project_.Env()) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
    for (const auto& [path, text] : files) project_.Write(path, text);
    project_.WriteConfig(config);
    EXPECT_TRUE(project_.InitGit());
  }

  // One run; its output and error streams are kept for the test.
  clierror::Status Translate() {
    testing::TestRun t;
    t.run.seams.client = testing::ClientsFor(service_, client_err_);
    TranslateOptions options;
    options.yes = true;
    options.force = true;
    clierror::Status status = RunTranslateCommand(t.run, std::move(options));
    out_ = t.out.str();
    err_ = t.err.str();
    return status;
  }

  // The ids the last job sent: plain strings by key, plural forms as key "." form.
  std::set<std::string> LastJobSent() const {
    std::set<std::string> ids;
    const std::vector<velkorin::testing::FakeJob> jobs = service_.Jobs();
    if (jobs.empty()) return ids;
    const nlohmann::json& request = jobs.back().request;
    for (const auto& s : request.value("strings", nlohmann::json::array())) ids.insert(s["key"]);
    for (const auto& p : request.value("plurals", nlohmann::json::array())) {
      for (const auto& [form, text] : p["forms"].items()) {
        ids.insert(p["key"].get<std::string>() + "." + form);
      }
    }
    return ids;
  }

  size_t Posts() const { return service_.RequestsTo("POST", "/api/v1/translate").size(); }

  // The lockfile's recorded entries (the section after "entries:"), without its time stamp.
  std::string LockfileEntries() const {
    const std::string text = project_.Read(".velkorin.lock");
    const size_t at = text.find("\nentries:");
    return at == std::string::npos ? "" : text.substr(at);
  }

  testsupport::TestProject project_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  std::string out_, err_;
};

// A translated link with two query parameters (and quotes and "<" in its attributes) is written
// back as it was sent, not as "&amp;amp;b=2"; the file stays well-formed and the next run finds
// nothing to send, so nothing is broken again either.
TEST(FormatRunTest, AndroidAttributeReferencesRoundTrip) {
  const std::string link =
      R"(Read <a href="https://example.com/?a=1&amp;b=2" title="&quot;Docs&quot; &lt;en&gt;">the docs</a>)";
  ProjectRun run(
      {.framework = "android",
       .target_languages = {"de", "fr"},
       .source_paths = {"app/src/main/res/values/strings.xml"}},
      {{"app/src/main/res/values/strings.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
        "    <string name=\"link\">" +
            link +
            "</string>\n"
            "</resources>\n"},
       // A reviewed French target holds its link already; it stays byte for byte.
       {"app/src/main/res/values-fr/strings.xml",
        "<resources>\n    <string name=\"link\">Lire <a "
        "href=\"https://example.com/?a=1&amp;b=2\">la doc</a></string>\n</resources>\n"}});
  const std::string french = run.project_.Read("app/src/main/res/values-fr/strings.xml");
  ASSERT_TRUE(run.Translate()) << run.out_;
  const std::string target = run.project_.Path("app/src/main/res/values-de/strings.xml");
  const std::string text = run.project_.Read("app/src/main/res/values-de/strings.xml");
  EXPECT_THAT(text, HasSubstr("<string name=\"link\">[de] " + link + "</string>"));
  EXPECT_THAT(text, Not(HasSubstr("&amp;amp;")));
  EXPECT_EQ(testing::XmllintErrors(target), "");
  EXPECT_EQ(run.project_.Read("app/src/main/res/values-fr/strings.xml"), french);

  const size_t posts = run.Posts();
  ASSERT_TRUE(run.Translate()) << run.out_;
  EXPECT_THAT(run.out_, HasSubstr("No strings need translation"));
  EXPECT_EQ(run.Posts(), posts);
  EXPECT_EQ(run.project_.Read("app/src/main/res/values-de/strings.xml"), text);
}

// A format's project holding the strings "ok", "bad" and "gone" (each key's text is "ok", "Bad",
// "Gone"; a gettext key is its text).
struct FormatProject {
  std::string name;
  testsupport::ProjectConfig config;
  std::map<std::string, std::string> files;
  std::string target;
  // The JSON text of a translation of "bad" that no file may carry, as the format reads it.
  std::string unsafe_translation;
};

void PrintTo(const FormatProject& p, std::ostream* os) { *os << p.name; }

constexpr char kAndroidStrings[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
    "    <string name=\"ok\">ok</string>\n    <string name=\"bad\">Bad</string>\n"
    "    <string name=\"gone\">Gone</string>\n</resources>\n";

FormatProject AndroidProject(std::string name, std::string unsafe_translation) {
  return {std::move(name),
          {.framework = "android",
           .target_languages = {"de"},
           .source_paths = {"app/src/main/res/values/strings.xml"}},
          {{"app/src/main/res/values/strings.xml", kAndroidStrings}},
          "app/src/main/res/values-de/strings.xml",
          std::move(unsafe_translation)};
}

std::vector<FormatProject> FormatProjects() {
  return {
      // Android writes a translation as the text it is (an escape in it is text too, "\u0000"
      // a backslash and five characters): what it cannot carry is a real control.
      AndroidProject("Android", R"("[de] B\u0008d")"),
      AndroidProject("AndroidNUL", R"("[de] B\u0000d")"),
      // XML cannot hold U+FFFF: the file would not read back.
      AndroidProject("AndroidNoncharacter", R"("[de] B\uffffd")"),
      {"GoI18n",
       {.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {"locales/en.json"}},
       {{"locales/en.json",
         R"([{"id": "ok", "translation": "ok"}, {"id": "bad", "translation": "Bad"},)"
         R"( {"id": "gone", "translation": "Gone"}])"}},
       "locales/de.json",
       R"("[de] B\u0007d")"},
      {"I18next",
       {.framework = "react", .target_languages = {"de"}, .source_paths = {"locales/en.json"}},
       {{"locales/en.json",
         "{\n  \"ok\": \"ok\",\n  \"bad\": \"Bad\",\n  \"gone\": \"Gone\"\n}\n"}},
       "locales/de.json",
       R"("[de] B\u0000d")"},
      {"Flutter",
       {.framework = "flutter",
        .target_languages = {"de"},
        .source_paths = {"lib/l10n/app_en.arb"}},
       {{"lib/l10n/app_en.arb",
         "{\n  \"@@locale\": \"en\",\n  \"ok\": \"ok\",\n  \"bad\": \"Bad\",\n"
         "  \"gone\": \"Gone\"\n}\n"}},
       "lib/l10n/app_de.arb",
       R"("[de] B\u001bd")"},
      {"Gettext",
       {.framework = "phoenix",
        .target_languages = {"de"},
        .source_paths = {"priv/gettext/default.pot"}},
       {{"priv/gettext/default.pot",
         "msgid \"\"\nmsgstr \"\"\n\nmsgid \"ok\"\nmsgstr \"\"\n\nmsgid \"bad\"\nmsgstr \"\"\n\n"
         "msgid \"gone\"\nmsgstr \"\"\n"}},
       "priv/gettext/de/LC_MESSAGES/default.po",
       R"("[de] B\u0000d")"},
  };
}

class UnsafeAndMissingTranslationsTest : public ::testing::TestWithParam<FormatProject> {};

// A translation holding NUL or another C0 control (as the format reads it) or, in an XML file,
// a character XML cannot hold, or given as null or not at all, and a string the service leaves
// out of its result without a word, fail as strings in every format, as a failure the service
// reports does: the same report, the same files written (the rest of the job), the same lockfile
// (which records neither), the same exit status. The next run sends exactly those two again, and
// once they come back the run after sends nothing.
TEST_P(UnsafeAndMissingTranslationsTest, FailAsStringsLikeAFailureTheServiceReports) {
  const FormatProject& p = GetParam();
  velkorin::testing::FakeServiceConfig reporting;
  reporting.jobs.missing_keys = {"bad", "gone"};
  ProjectRun reported(p.config, p.files, reporting);
  const clierror::Status reported_status = reported.Translate();

  for (const std::string& bad :
       {R"({"key": "bad", "value": )" + p.unsafe_translation + "}",
        std::string(R"({"key": "bad", "value": null})"), std::string(R"({"key": "bad"})")}) {
    SCOPED_TRACE(bad);
    ProjectRun silent(p.config, p.files);
    silent.service_.FailNext("GET", "/api/v1/translate/job-1/result", 200,
                             R"({"job_id": "job-1", "translations": {"strings": [)"
                             R"({"key": "ok", "value": "[de] ok"}, )" +
                                 bad + "]}}");
    const clierror::Status status = silent.Translate();

    EXPECT_EQ(status.has_value(), reported_status.has_value()) << silent.out_;
    if (!status && !reported_status) {
      EXPECT_EQ(clierror::ExitCode(status.error()), clierror::ExitCode(reported_status.error()));
    }
    for (const ProjectRun* run : {&reported, &silent}) {
      EXPECT_THAT(run->out_, HasSubstr("The following 2 string(s) could not be translated:\n"
                                       "  - bad\n  - gone\n"));
    }
    EXPECT_EQ(silent.project_.Read(p.target), reported.project_.Read(p.target));
    EXPECT_THAT(silent.project_.Read(p.target), HasSubstr("[de] ok"));
    EXPECT_EQ(silent.LockfileEntries(), reported.LockfileEntries());
    EXPECT_THAT(silent.LockfileEntries(), Not(HasSubstr("b64:YmFk")));  // "bad"
    if (p.target.ends_with(".xml")) {
      EXPECT_EQ(testing::XmllintErrors(silent.project_.Path(p.target)), "");
    }
    if (p.target.ends_with(".json") || p.target.ends_with(".arb")) {
      EXPECT_EQ(frameworks::test_util::PythonJSONCheck(silent.project_.Path(p.target)), "");
    }

    ASSERT_TRUE(silent.Translate()) << silent.out_;
    EXPECT_EQ(silent.LastJobSent(), (std::set<std::string>{"bad", "gone"}));
    const size_t posts = silent.Posts();
    ASSERT_TRUE(silent.Translate()) << silent.out_;
    EXPECT_THAT(silent.out_, HasSubstr("No strings need translation"));
    EXPECT_EQ(silent.Posts(), posts);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, UnsafeAndMissingTranslationsTest,
                         ::testing::ValuesIn(FormatProjects()),
                         [](const ::testing::TestParamInfo<FormatProject>& info) {
                           return info.param.name;
                         });

// i18next "_ordinal" keys get the target language's ordinal categories: en-GB keeps "2nd" and
// "3rd" (two, few) and gets them between the forms its reviewed target holds, German keeps only
// other, Italian many and other. Each target is strict JSON, and the next run sends nothing.
TEST(FormatRunTest, I18nextOrdinalKeysTakeTheOrdinalCategoriesAndConverge) {
  ProjectRun run({.framework = "react",
                  .target_languages = {"de", "en-GB", "it"},
                  .source_paths = {"locales/en.json"}},
                 {{"locales/en.json",
                   "{\n  \"place_ordinal_one\": \"#st\",\n  \"place_ordinal_two\": \"#nd\",\n"
                   "  \"place_ordinal_few\": \"#rd\",\n  \"place_ordinal_other\": \"#th\",\n"
                   "  \"count_one\": \"# item\",\n  \"count_other\": \"# items\"\n}\n"},
                  {"locales/en-GB.json",
                   "{\n  \"count_one\": \"# item\",\n  \"count_other\": \"# items\",\n"
                   "  \"place_ordinal_one\": \"#st\",\n  \"place_ordinal_other\": \"#th\"\n}\n"}});
  ASSERT_TRUE(run.Translate()) << run.out_;
  EXPECT_EQ(run.project_.Read("locales/en-GB.json"),
            "{\n  \"count_one\": \"# item\",\n  \"count_other\": \"# items\",\n"
            "  \"place_ordinal_one\": \"#st\",\n  \"place_ordinal_two\": \"[en-GB] #nd\",\n"
            "  \"place_ordinal_few\": \"[en-GB] #rd\",\n  \"place_ordinal_other\": \"#th\"\n}\n");
  const std::string german = run.project_.Read("locales/de.json");
  EXPECT_THAT(german, HasSubstr("\"place_ordinal_other\": \"[de] #th\""));
  EXPECT_THAT(german, Not(HasSubstr("place_ordinal_one")));
  EXPECT_THAT(german, HasSubstr("\"count_one\": \"[de] # item\""));
  const std::string italian = run.project_.Read("locales/it.json");
  EXPECT_THAT(italian, HasSubstr("\"place_ordinal_many\""));
  EXPECT_THAT(italian, Not(HasSubstr("place_ordinal_one")));
  EXPECT_EQ(frameworks::test_util::PythonJSONCheck({run.project_.Path("locales/de.json"),
                                                    run.project_.Path("locales/en-GB.json"),
                                                    run.project_.Path("locales/it.json")}),
            "");

  const size_t posts = run.Posts();
  ASSERT_TRUE(run.Translate()) << run.out_;
  EXPECT_THAT(run.out_, HasSubstr("No strings need translation"));
  EXPECT_EQ(run.Posts(), posts);
}

// go-i18n: a TOML (or YAML) message file is refused as one, and a form written into a message
// the target holds gets the source's delimiters and its CLDR place; the result is strict JSON
// and the next run sends nothing.
TEST(FormatRunTest, GoI18nMessageFiles) {
  {
    ProjectRun run(
        {.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {"locales/en.toml"}},
        {{"locales/en.toml", "[greeting]\nother = \"Hello\"\n"}});
    const clierror::Status status = run.Translate();
    ASSERT_FALSE(status);
    EXPECT_EQ(clierror::ExitCode(status.error()), 1);
    EXPECT_THAT(status.error().Text(),
                HasSubstr("failed to extract strings from locales/en.toml: only JSON message files "
                          "are read, and this is a TOML file"));
    EXPECT_EQ(run.Posts(), 0u);
  }
  ProjectRun run(
      {.framework = "go-i18n", .target_languages = {"ru"}, .source_paths = {"locales/en.json"}},
      {{"locales/en.json",
        "[\n  {\n    \"id\": \"items\",\n    \"leftDelim\": \"[[\",\n    \"rightDelim\": \"]]\",\n"
        "    \"translation\": {\n      \"one\": \"[[.Count]] item\",\n"
        "      \"other\": \"[[.Count]] items\"\n    }\n  }\n]\n"},
       {"locales/ru.json",
        "[\n  {\n    \"id\": \"items\",\n    \"translation\": {\n      \"one\": \"1\",\n"
        "      \"other\": \"n\"\n    }\n  }\n]\n"}});
  ASSERT_TRUE(run.Translate()) << run.out_;
  EXPECT_EQ(
      run.project_.Read("locales/ru.json"),
      "[\n  {\n    \"id\": \"items\",\n    \"leftDelim\": \"[[\",\n    \"rightDelim\": \"]]\",\n"
      "    \"translation\": {\n      \"one\": \"1\",\n"
      "      \"few\": \"[ru] [[.Count]] items\",\n"
      "      \"many\": \"[ru] [[.Count]] items\",\n      \"other\": \"n\"\n    }\n  }\n]\n");
  EXPECT_EQ(frameworks::test_util::PythonJSONCheck(run.project_.Path("locales/ru.json")), "");
  const size_t posts = run.Posts();
  ASSERT_TRUE(run.Translate()) << run.out_;
  EXPECT_THAT(run.out_, HasSubstr("No strings need translation"));
  EXPECT_EQ(run.Posts(), posts);
}

}  // namespace
}  // namespace velkorin::commands
