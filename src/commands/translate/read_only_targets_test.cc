// Targets that cannot be written stop a run before anything is sent, in process against the fake
// service: a read-only language folder or target file, a read-only folder in which a language
// folder must be made, in four formats. Each run names the path; once the modes are fixed the
// next run translates as usual and the one after sends nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/translate.h"
#include "commands/translate/translate_test_support.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;

constexpr char kAndroidSource[] =
    "<resources>\n    <string name=\"app_name\">App</string>\n</resources>\n";

constexpr char kTemplate[] =
    "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
    "msgid \"Welcome\"\nmsgstr \"\"\n";

struct ReadOnlyCase {
  std::string name;
  testsupport::ProjectConfig config;
  std::map<std::string, std::string> files;
  // Folders to make (empty ones git would not keep).
  std::vector<std::string> folders;
  // The path made read-only (a folder 0555, a file 0444).
  std::string read_only;
  // What the error says of it.
  std::string named;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReadOnlyCase> Cases() {
  const testsupport::ProjectConfig android{.framework = "android",
                                           .target_languages = {"de"},
                                           .source_paths = {"res/values/strings.xml"}};
  testsupport::ProjectConfig android_ru = android;
  android_ru.target_languages = {"ru"};
  const testsupport::ProjectConfig apple{.framework = "ios",
                                         .target_languages = {"de"},
                                         .source_paths = {"App/en.lproj/Localizable.strings"}};
  return {
      {"AndroidLanguageFolder",
       android,
       {{"res/values/strings.xml", kAndroidSource},
        {"res/values-de/strings.xml", "<resources/>\n"}},
       {},
       "res/values-de",
       "create res/values-de/strings.xml in res/values-de: permission denied"},
      {"AndroidTargetFile",
       android,
       {{"res/values/strings.xml", kAndroidSource},
        {"res/values-de/strings.xml", "<resources/>\n"}},
       {},
       "res/values-de/strings.xml",
       "open res/values-de/strings.xml: permission denied"},
      // A text two templates hold is written into the targets of both.
      {"PhoenixSecondTemplateOfAText",
       {.framework = "phoenix",
        .target_languages = {"de"},
        .source_paths = {"priv/gettext/default.pot", "priv/gettext/errors.pot"}},
       {{"priv/gettext/default.pot", kTemplate},
        {"priv/gettext/errors.pot", kTemplate},
        {"priv/gettext/de/LC_MESSAGES/errors.po", ""}},
       {},
       "priv/gettext/de/LC_MESSAGES/errors.po",
       "open priv/gettext/de/LC_MESSAGES/errors.po: permission denied"},
      {"AndroidFolderOfANewLanguage",
       android_ru,
       {{"res/values/strings.xml", kAndroidSource}},
       {},
       "res",
       "create res/values-ru/strings.xml in res: permission denied"},
      {"AppleLanguageFolder",
       apple,
       {{"App/en.lproj/Localizable.strings", "\"title\" = \"Photos\";\n"}},
       {"App/de.lproj"},
       "App/de.lproj",
       "create App/de.lproj/Localizable.strings in App/de.lproj: permission denied"},
      {"AppleCatalogFolder",
       {.framework = "ios",
        .target_languages = {"de"},
        .source_paths = {"App/Resources/Settings.xcstrings"}},
       {{"App/Resources/Settings.xcstrings",
         R"({"sourceLanguage": "en", "strings": {"Settings": {"localizations": {"en": )"
         R"({"stringUnit": {"state": "translated", "value": "Settings"}}}}}, "version": "1.0"})"
         "\n"}},
       {},
       "App/Resources",
       "in App/Resources: permission denied"},
      {"GoI18nFolder",
       {.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {"locales/en.json"}},
       {{"locales/en.json", R"([{"id": "title", "translation": "Title"}])"
                            "\n"}},
       {},
       "locales",
       "create locales/de.json in locales: permission denied"},
      {"I18nextTargetFile",
       {.framework = "react",
        .target_languages = {"de"},
        .source_paths = {"locales/en/translation.json"}},
       {{"locales/en/translation.json", "{\n  \"title\": \"Title\"\n}\n"},
        {"locales/de/translation.json", "{}\n"}},
       {},
       "locales/de/translation.json",
       "open locales/de/translation.json: permission denied"},
  };
}

class ReadOnlyTargetTest : public ::testing::TestWithParam<ReadOnlyCase> {
 protected:
  ReadOnlyTargetTest() : chdir_(project_.dir()) {
    for (const auto& [name, value] : project_.Env()) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
  }

  // `translate --yes --force`, with --dry-run when `dry_run`.
  clierror::Status Translate(bool dry_run = false) {
    testing::TestRun t;
    t.run.seams.client = testing::ClientsFor(service_, client_err_);
    TranslateOptions options;
    options.yes = true;
    options.force = true;
    options.dry_run = dry_run;
    clierror::Status status = RunTranslateCommand(t.run, std::move(options));
    out_ = t.out.str();
    return status;
  }

  size_t Posts() const { return service_.RequestsTo("POST", "/api/v1/translate").size(); }

  testsupport::TestProject project_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  std::string out_;
};

// The modes are judged by their owner bits (OwnerModesBind), so the case holds when the tests run
// as root too; the run as the real user follows where modes bind it.
TEST_P(ReadOnlyTargetTest, StopsBeforeAnyJobNamingThePathAndTranslatesOnceFixed) {
  const ReadOnlyCase& c = GetParam();
  for (const auto& [path, text] : c.files) project_.Write(path, text);
  for (const std::string& folder : c.folders) {
    std::filesystem::create_directories(project_.Path(folder));
  }
  project_.WriteConfig(c.config);
  const std::string read_only = project_.Path(c.read_only);
  const bool folder = std::filesystem::is_directory(read_only);
  std::vector<std::unique_ptr<testing::OwnerModesBind>> judges;
  judges.push_back(std::make_unique<testing::OwnerModesBind>());
  if (::geteuid() != 0) judges.push_back(nullptr);  // the real modes, as the user meets them
  for (auto& judge : judges) {
    SCOPED_TRACE(judge ? "owner modes" : "real modes");
    ASSERT_EQ(::chmod(read_only.c_str(), folder ? 0555 : 0444), 0);
    const auto before = project_.Snapshot();
    for (bool dry_run : {true, false}) {
      clierror::Status status = Translate(dry_run);
      ASSERT_FALSE(status) << out_;
      EXPECT_EQ(clierror::ExitCode(status.error()), 1);
      EXPECT_THAT(clierror::Format(status.error()),
                  HasSubstr("Nothing was sent: 1 target file(s) cannot be written:\n  "));
      EXPECT_THAT(status.error().Text(), HasSubstr(c.named));
    }
    EXPECT_EQ(Posts(), 0u);
    EXPECT_EQ(project_.Snapshot(), before);
    ASSERT_EQ(::chmod(read_only.c_str(), folder ? 0755 : 0644), 0);
    judge.reset();
  }

  testing::OwnerModesBind judge;
  ASSERT_TRUE(Translate()) << out_;
  EXPECT_EQ(Posts(), 1u);
  ASSERT_TRUE(Translate()) << out_;
  EXPECT_THAT(out_, HasSubstr("No strings need translation"));
  EXPECT_EQ(Posts(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Targets, ReadOnlyTargetTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace velkorin::commands
