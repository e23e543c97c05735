// Whole translate runs against the fake service over small projects of each format: a run writes
// only what was needed, and a translated project converges (the next run sends nothing).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/translate/scan.h"
#include "commands/translate/test_support.h"
#include "commands/translate/translate.h"
#include "platform/scoped_override.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class ConvergenceTest : public ::testing::TestWithParam<Case> {
 protected:
  ConvergenceTest()
      : project_("go-i18n"),
        chdir_(project_.dir()),
        factory_(translate_client_factory(), [this](bool, const platform::IOStreams&) {
          return testing::ClientFor(service_, client_err_);
        }) {
    for (const auto& [name, value] : project_.Env()) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
  }

  // `translate --yes --force`; the error text, empty on success.
  std::string Translate(std::string* out = nullptr) {
    testing::TestRun t;
    t.run.prompts = testing::NoPrompts();
    TranslateOptions options;
    options.yes = true;
    options.force = true;
    auto status = RunTranslateCommand(t.run, std::move(options));
    if (out != nullptr) *out = t.out.str();
    return status ? "" : status.error().Text() + "\n" + t.out.str();
  }

  testsupport::TestProject project_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  platform::ScopedOverride<TranslateClientFactory> factory_;
};

TEST_P(ConvergenceTest, WritesWhatIsNeededOnceAndTheNextRunSendsNothing) {
  const Case& c = GetParam();
  for (const auto& [path, text] : c.files) project_.Write(path, text);
  project_.WriteConfig(
      {.framework = c.framework, .target_languages = c.targets, .source_paths = c.source_paths});

  ASSERT_EQ(Translate(), "");
  for (const auto& [path, texts] : c.holds) {
    const std::string written = project_.Read(path);
    for (const std::string& text : texts) {
      EXPECT_EQ(Count(written, text), 1u) << path << " should hold " << text << " once:\n"
                                          << written;
    }
  }
  for (const auto& [path, texts] : c.lacks) {
    for (const std::string& text : texts) EXPECT_THAT(project_.Read(path), Not(HasSubstr(text)));
  }

  service_.ClearRequests();
  std::string out;
  ASSERT_EQ(Translate(&out), "");
  EXPECT_THAT(out, HasSubstr("No strings need translation"));
  EXPECT_TRUE(service_.RequestsTo("POST", "/api/v1/translate").empty());
}

const char kAndroidPlural[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
    "    <string name=\"title\">Title</string>\n"
    "    <plurals name=\"files\">\n"
    "        <item quantity=\"zero\">No files</item>\n"
    "        <item quantity=\"one\">%d file</item>\n"
    "        <item quantity=\"other\">%d files</item>\n"
    "    </plurals>\n</resources>\n";
const char kLibrary[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
    "    <string name=\"title\">Title</string>\n</resources>\n";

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

INSTANTIATE_TEST_SUITE_P(Formats, ConvergenceTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace velkorin::commands
