// The driver in process: a temporary copy of the go-i18n fixture project, the real adapter, the
// in-process fake service, git for real, and every wait and prompt replaced.
#include "commands/translate/translate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/output.h"
#include "commands/translate/scan.h"
#include "commands/translate/test_support.h"
#include "platform/scoped_override.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::ScopedEnv;
using testsupport::TestProject;

class TranslateDriverTest : public ::testing::Test {
 protected:
  TranslateDriverTest()
      : project_("go-i18n"),
        env_([this] {
          std::vector<std::unique_ptr<ScopedEnv>> env;
          for (const auto& [name, value] : project_.Env()) {
            env.push_back(std::make_unique<ScopedEnv>(name, value));
          }
          return env;
        }()),
        chdir_(project_.dir()),
        factory_(translate_client_factory(),
                 [this](bool, const platform::IOStreams&) {
                   ++clients_made_;
                   return testing::ClientFor(service_, client_err_);
                 }),
        adapters_(adapter_factory(),
                  [this](std::string_view framework) {
                    ++adapters_made_;
                    return adapters_.saved()(framework);
                  }),
        prompts_([this] {
          Prompts p;
          p.interactive = [this] { return interactive_; };
          p.single_select =
              [this](std::vector<ui::SingleSelectItem>,
                     std::string title) -> clierror::Result<ui::PromptResult<std::string>> {
            asked_.push_back(title);
            if (answers_.empty()) return clierror::Fail(clierror::Plain("unexpected prompt"));
            auto answer = answers_.front();
            answers_.erase(answers_.begin());
            return answer;
          };
          return p;
        }()) {
    testing::ApplyPrompts(t_.run.prompts, prompts_);
    project_.WriteConfig({.framework = "go-i18n",
                          .target_languages = {"de", "fr"},
                          .source_paths = {"locales/en.json"}});
    EXPECT_TRUE(project_.InitGit());
  }

  clierror::Status Run(TranslateOptions options = {}) {
    return RunTranslateCommand(t_.run, std::move(options));
  }

  size_t Posts() const { return service_.RequestsTo("POST", "/api/v1/translate").size(); }

  TestProject project_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  int clients_made_ = 0;
  platform::ScopedOverride<TranslateClientFactory> factory_;
  int adapters_made_ = 0;
  platform::ScopedOverride<AdapterFactory> adapters_;
  bool interactive_ = false;
  std::vector<std::string> asked_;
  std::vector<ui::PromptResult<std::string>> answers_;
  Prompts prompts_;
  testing::TestRun t_;
  std::ostringstream& out_ = t_.out;
  std::ostringstream& err_ = t_.err;
};

TEST_F(TranslateDriverTest, DryRunPrintsTheSummaryAndSavesOnlyTheLockfile) {
  auto before = project_.Snapshot();
  TranslateOptions options;
  options.dry_run = true;
  ASSERT_TRUE(Run(options)) << err_.str();
  EXPECT_EQ(Posts(), 0u);
  EXPECT_THAT(out_.str(),
              AllOf(HasSubstr("Total source strings: 6\nNew strings: 6\n"),
                    HasSubstr("  de: 3 strings\n  fr: 6 strings\n"),
                    HasSubstr("\n\nDry run complete. No translation jobs were created.\n")));
  auto after = project_.Snapshot();
  ASSERT_TRUE(after.contains(".velkorin.lock"));
  after.erase(".velkorin.lock");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(t_.run.output().discarding());
}

TEST_F(TranslateDriverTest, JsonDryRunPrintsOneDocument) {
  TranslateOptions options;
  options.dry_run = true;
  options.json = true;
  ASSERT_TRUE(Run(options));
  auto doc = nlohmann::json::parse(out_.str());
  EXPECT_EQ(doc,
            (nlohmann::json{{"status", "dry_run"},
                            {"message", "Dry run complete. No translation jobs were created."}}));
  EXPECT_FALSE(t_.run.output().discarding());
}

TEST_F(TranslateDriverTest, NothingToSendEndsWithTheNotice) {
  project_.WriteConfig(
      {.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {"locales/en.json"}});
  project_.Write("locales/de.json", project_.Read("locales/en.json"));
  project_.Git({"commit", "-qam", "all translated"});
  TranslateOptions options;
  options.dry_run = true;
  options.max_strings_set = true;  // a limit of 0 passes when nothing is to be sent
  ASSERT_TRUE(Run(options)) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("(no translations needed)\n\nNo strings need translation. "
                                    "All translations are up to date.\n"));
  EXPECT_THAT(out_.str(), Not(HasSubstr("Dry run")));

  out_.str("");
  options.json = true;
  ASSERT_TRUE(Run(options));
  EXPECT_EQ(nlohmann::json::parse(out_.str())["status"], "no_changes");
}

TEST_F(TranslateDriverTest, MaxStringsCountsDistinctStrings) {
  TranslateOptions options;
  options.dry_run = true;
  options.max_strings_set = true;
  options.max_strings = 6;  // 3 + 6 per language, 6 distinct
  ASSERT_TRUE(Run(options)) << err_.str();

  options.max_strings = 5;
  auto over = Run(options);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "Translation would affect 6 strings, limit is 5");
  EXPECT_EQ(clierror::ExitCode(over.error()), 1);
  EXPECT_EQ(clierror::SuggestedFix(over.error()),
            "Increase --max-strings, remove the limit, or run without --yes to confirm "
            "interactively.");
  EXPECT_THAT(out_.str(), HasSubstr("String Scan Results"));  // printed before the check

  out_.str("");
  options.json = true;
  options.max_strings = 0;
  ASSERT_FALSE(Run(options));
  auto doc = nlohmann::json::parse(out_.str());
  EXPECT_EQ(doc["error"], "max_strings_exceeded");
  EXPECT_EQ(doc["strings_found"], 6);
  EXPECT_EQ(doc["max_strings"], 0);

  options.max_strings = std::numeric_limits<uint64_t>::max();  // beyond int64: no limit
  out_.str("");
  options.json = false;
  EXPECT_TRUE(Run(options));
}

TEST_F(TranslateDriverTest, ConfigurationFailures) {
  project_.Remove(".velkorin.yml");
  auto missing = Run();
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().Text(), HasSubstr("Failed to load configuration: "));
  EXPECT_EQ(clients_made_, 0);

  // No project id: one is generated and saved before the authentication step fails.
  project_.WriteConfig({.framework = "go-i18n",
                        .target_languages = {"de"},
                        .source_paths = {"locales/en.json"},
                        .project_id = ""});
  service_.FailNext("GET", "/api/v1/account", 401, R"({"error":"invalid token"})");
  auto unauthorized = Run();
  ASSERT_FALSE(unauthorized);
  EXPECT_THAT(unauthorized.error().Text(), HasSubstr("Authentication failed: "));
  EXPECT_THAT(project_.Read(".velkorin.yml"), HasSubstr("project_id: "));
  EXPECT_EQ(adapters_made_, 0);  // before any scan
}

TEST_F(TranslateDriverTest, NoTokenSuggestsLogin) {
  ScopedEnv no_token("VELKORIN_AUTH_TOKEN", std::nullopt);
  auto failed = Run();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Text(), HasSubstr("Not logged in. Run 'velkorin login' first."));
  EXPECT_THAT(clierror::Format(failed.error()), HasSubstr("velkorin login"));
  EXPECT_EQ(clients_made_, 0);
}

TEST_F(TranslateDriverTest, DirtyTreeStopsUnlessForced) {
  project_.Write("locales/en.json", project_.Read("locales/en.json") + "\n");
  auto no_terminal = Run();
  ASSERT_FALSE(no_terminal);
  EXPECT_EQ(clierror::ExitCode(no_terminal.error()), 1);

  interactive_ = true;
  answers_ = {{"cancel", false}};
  auto stopped = Run();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(clierror::ExitCode(stopped.error()), 2);
  EXPECT_THAT(asked_, ElementsAre("Continue anyway?"));
  EXPECT_EQ(adapters_made_, 0);

  // --json implies --force: no prompt at all.
  interactive_ = false;
  asked_.clear();
  TranslateOptions options;
  options.json = true;
  options.dry_run = true;
  ASSERT_TRUE(Run(options));
  EXPECT_THAT(asked_, IsEmpty());
}

TEST_F(TranslateDriverTest, LanguageListedTwiceIsHandledOnce) {
  const std::string written =
      "version: 1\nproject_id: \"p\"\nframework: go-i18n\n"
      "source_language: en\ntarget_languages: [fr, fr]\n"
      "source_paths: [locales/en.json]\n";
  project_.Write(".velkorin.yml", written);
  project_.Git({"commit", "-qam", "twice"});
  TranslateOptions options;
  options.dry_run = true;
  ASSERT_TRUE(Run(options)) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("Strings to translate per language:\n  fr: 6 strings\n\n"));
  EXPECT_EQ(project_.Read(".velkorin.yml"), written);
}

TEST_F(TranslateDriverTest, RefusedApprovalCancelsEveryJob) {
  interactive_ = false;  // the approval prompt is the seam's; no spinner
  answers_ = {{"cancel", false}};
  auto refused = Run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "Translation cancelled. All pending jobs have been removed.");
  EXPECT_EQ(clierror::ExitCode(refused.error()), 2);
  EXPECT_EQ(Posts(), 2u);
  size_t deletes = 0;
  for (const auto& r : service_.Requests()) deletes += r.method == "DELETE";
  EXPECT_EQ(deletes, 2u);

  answers_ = {{"", true}};  // Esc
  auto dismissed = Run();
  ASSERT_FALSE(dismissed);
  EXPECT_EQ(dismissed.error().Text(), "Translation cancelled.");
}

TEST_F(TranslateDriverTest, ApprovedRunCreatesJobsWithExactlyWhatIsNeeded) {
  TranslateOptions options;
  options.yes = true;
  auto status = Run(options);
  auto posts = service_.RequestsTo("POST", "/api/v1/translate");
  ASSERT_EQ(posts.size(), 2u);
  std::map<std::string, nlohmann::json> by_language;
  for (const auto& p : posts) by_language[p.JSONBody()["target_language"]] = p.JSONBody();
  const nlohmann::json& de = by_language["de"];
  ASSERT_EQ(de["strings"].size(), 2u);
  EXPECT_EQ(de["strings"][0]["key"], "progress");
  EXPECT_EQ(de["strings"][1]["key"], "farewell");
  ASSERT_EQ(de["plurals"].size(), 1u);
  EXPECT_EQ(de["plurals"][0]["forms"],
            (nlohmann::json{{"other", "You have {{.Count}} unread messages."}}));
  EXPECT_EQ(by_language["fr"]["strings"].size(), 4u);
  EXPECT_EQ(posts[0].Header("X-Velkorin-Project-Id"), "00000000-0000-4000-8000-000000000000");
  EXPECT_THAT(out_.str(), HasSubstr("Creating translation jobs...\n"));
  ASSERT_TRUE(status) << status.error().Text();
}

}  // namespace
}  // namespace velkorin::commands
