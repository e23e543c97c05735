// The driver in process: a temporary copy of the go-i18n fixture project, the real adapter, the
// in-process fake service, git for real, and every wait and prompt replaced.
#include "commands/translate/translate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/output.h"
#include "commands/translate/scan.h"
#include "commands/translate/translate_test_support.h"
#include "frameworks/registry.h"
#include "lockfile/lockfile.h"
#include "platform/scoped_override.h"
#include "tests/support/common/json_document.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::ScopedEnv;
using testsupport::TestProject;

// Puts the command in a temporary project with scripted prompts, a fake service and its own output
// streams. The members depend on their order: project_ must exist before env_ reads its variables
// and before chdir_ enters its directory, and t_ must exist before out_ and err_ bind to its
// streams. Destruction runs the other way round, so the project goes after everything that uses
// it.
class TranslateDriverTest : public ::testing::Test {
 protected:
  // In this default project de is partly translated already and fr has no file yet, which is why
  // the tests expect different amounts of work for the two languages.
  TranslateDriverTest()
      : TranslateDriverTest("go-i18n", {.framework = "go-i18n",
                                        .target_languages = {"de", "fr"},
                                        .source_paths = {"locales/en.json"}}) {}
  // A copy of `fixture` configured with `config`, a git repository unless `git` is false.
  TranslateDriverTest(const std::string& fixture, const testsupport::ProjectConfig& config,
                      bool git = true)
      : project_(fixture),
        env_([this] {
          // The guards are moved into a member, so the variables stay set for the whole test and
          // not just while this lambda runs.
          std::vector<std::unique_ptr<ScopedEnv>> env;
          for (const auto& [name, value] : project_.Env()) {
            env.push_back(std::make_unique<ScopedEnv>(name, value));
          }
          return env;
        }()),
        chdir_(project_.dir()),
        prompts_([this] {
          // The lambdas capture the fixture and read interactive_ and answers_ when a prompt comes
          // up, so a test can change both between two runs without installing the prompts again.
          Prompts p;
          p.interactive = [this] { return interactive_; };
          p.single_select = [this](std::vector<ui::SingleSelectItem>, SingleSelectSettings settings)
              -> clierror::Result<ui::PromptResult<std::string>> {
            // The title is recorded before the answer is looked up, so asked_ also shows a
            // question that had no scripted answer.
            asked_.push_back(settings.title);
            // An unplanned question ends the run with an error; a test can't hang on it or pass by
            // accident.
            if (answers_.empty()) return clierror::Fail(clierror::Plain("unexpected prompt"));
            // Answers are used up from the front, one for each question. What a run doesn't ask
            // for stays in the list for the next run.
            auto answer = answers_.front();
            answers_.erase(answers_.begin());
            return answer;
          };
          return p;
        }()) {
    // This must wait for the constructor body: t_ is declared last but for the two stream
    // references, so it isn't built yet while prompts_ is being initialized.
    UseFakes(t_.run);
    // The configuration is in place before the repository is made, so it does not count as a later
    // edit that the git check would stop on.
    project_.WriteConfig(config);
    if (git) {
      EXPECT_TRUE(project_.InitGit());
    }
  }

  // The fakes of every run of the test: the scripted prompts, clients of the fake service and
  // counted adapters.
  void UseFakes(RunContext& run) {
    // The seams installed below capture the fixture and update its counters, so the run must not
    // outlive the fixture. Calling this for several runs adds all their clients and adapters to
    // the same two counters.
    testing::ApplyPrompts(run.prompts, prompts_);
    run.seams.client = [this](const RunContext&, bool) {
      ++clients_made_;
      return testing::ClientFor(service_, client_err_);
    };
    run.seams.adapters = [this](std::string_view framework,
                                const frameworks::AdapterServices& services) {
      ++adapters_made_;
      return frameworks::GetAdapter(framework, services);
    };
  }

  // Every call uses the same RunContext, so out_ and err_ collect the text of all runs in a test.
  // Clear out_ before a run whose output is parsed as JSON or must not contain earlier text.
  clierror::Status Run(TranslateOptions options = {}) {
    return RunTranslateCommand(t_.run, std::move(options));
  }

  // Counts the job creation requests the service has recorded so far, over all runs of the test,
  // not just the last one.
  size_t Posts() const { return service_.RequestsTo("POST", "/api/v1/translate").size(); }

  TestProject project_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
  // Staying at 0 proves that a run ended before it needed the service; adapters_made_ does the
  // same for the scan.
  int clients_made_ = 0;
  int adapters_made_ = 0;
  bool interactive_ = false;
  std::vector<std::string> asked_;
  // Each entry is the chosen value and whether the prompt was dismissed: {"cancel", false} picks
  // an option, while {"", true} stands for Esc.
  std::vector<ui::PromptResult<std::string>> answers_;
  Prompts prompts_;
  testing::TestRun t_;
  std::ostringstream& out_ = t_.out;
  std::ostringstream& err_ = t_.err;
};

// The per-language figures count texts, with each plural form on its own. For de that is
// "progress", "farewell" and the two forms of "unread_messages", so 4; fr lacks all 6 source
// texts.
TEST_F(TranslateDriverTest, DryRunPrintsTheSummaryAndSavesOnlyTheLockfile) {
  auto before = project_.Snapshot();
  TranslateOptions options;
  options.dry_run = true;
  ASSERT_TRUE(Run(options)) << err_.str();
  EXPECT_EQ(Posts(), 0u);
  EXPECT_THAT(out_.str(),
              AllOf(HasSubstr("Total source strings: 6\nNew strings: 6\n"),
                    HasSubstr("  de: 4 strings\n  fr: 6 strings\n"),
                    HasSubstr("\n\nDry run complete. No translation jobs were created.\n")));
  // Comparing whole snapshots catches any stray write. The lockfile must be there, and once it is
  // taken out of the second snapshot the two must be equal.
  auto after = project_.Snapshot();
  ASSERT_TRUE(after.contains(".velkorin.lock"));
  after.erase(".velkorin.lock");
  EXPECT_EQ(after, before);
  // The run shares its writer with later runs, so it must not be left in the discarding state.
  EXPECT_FALSE(t_.run.output().discarding());
}

TEST_F(TranslateDriverTest, JsonDryRunPrintsOneDocument) {
  TranslateOptions options;
  options.dry_run = true;
  options.json = true;
  ASSERT_TRUE(Run(options));
  // The parser takes the whole output and throws on text before or after the document, so a single
  // human-readable line leaking into --json output fails the test. Comparing the whole object also
  // rules out extra fields.
  auto doc = nlohmann::json::parse(out_.str());
  EXPECT_EQ(doc,
            (nlohmann::json{{"status", "dry_run"},
                            {"message", "Dry run complete. No translation jobs were created."}}));
  // --json discards the human-readable output during the run; this checks that the writer is
  // switched back when the run ends.
  EXPECT_FALSE(t_.run.output().discarding());
}

TEST_F(TranslateDriverTest, NothingToSendEndsWithTheNotice) {
  project_.WriteConfig(
      {.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {"locales/en.json"}});
  // A copy of the source file gives de every key, so nothing is missing. The edits are committed
  // because this run has no force option and a dirty tree would stop it.
  project_.Write("locales/de.json", project_.Read("locales/en.json"));
  project_.Git({"commit", "-qam", "all translated"});
  TranslateOptions options;
  options.dry_run = true;
  options.max_strings_set = true;  // a limit of 0 passes when nothing is to be sent
  ASSERT_TRUE(Run(options)) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("(no translations needed)\n\nNo strings need translation. "
                                    "All translations are up to date.\n"));
  // Having nothing to send ends the run before the dry-run step, so the dry-run notice must not
  // appear although dry_run is set.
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
  // The limit is inclusive, and a string needed in two languages counts once. The four texts de
  // needs are all among the six that fr needs, so the count is 6 and not 4 + 6 = 10, and a limit
  // of 6 passes.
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
  // Under --json the failure is a document on the output, with the count and the limit as numbers,
  // so a script needn't take them from the message.
  options.json = true;
  options.max_strings = 0;
  ASSERT_FALSE(Run(options));
  auto doc = nlohmann::json::parse(out_.str());
  EXPECT_EQ(doc["error"], "max_strings_exceeded");
  EXPECT_EQ(doc["strings_found"], 6);
  EXPECT_EQ(doc["max_strings"], 0);

  // This value is 2^64 - 1. Cast to a signed 64-bit integer it would become -1, and 6 strings
  // would then exceed it; the run must succeed instead.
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
  // A missing configuration ends the run before the authentication step, so no client is made.
  EXPECT_EQ(clients_made_, 0);

  // No project id: one is generated and saved before the authentication step fails.
  project_.WriteConfig({.framework = "go-i18n",
                        .target_languages = {"de"},
                        .source_paths = {"locales/en.json"},
                        .project_id = ""});
  // Here the configuration loads and a token exists, but the service rejects it. The failure
  // therefore comes after the new project id has been written to the file.
  service_.FailNext("GET", "/api/v1/account", 401, R"({"error":"invalid token"})");
  auto unauthorized = Run();
  ASSERT_FALSE(unauthorized);
  EXPECT_THAT(unauthorized.error().Text(), StartsWith("Authentication failed"));
  // Guards against the message being wrapped twice by two layers that both add the same prefix.
  EXPECT_THAT(unauthorized.error().Text(), Not(HasSubstr("failed: Authentication failed")));
  EXPECT_THAT(project_.Read(".velkorin.yml"), HasSubstr("project_id: "));
  EXPECT_EQ(adapters_made_, 0);  // before any scan
}

// A --file or --target that matches nothing must fail and name the valid choices; it must not end
// as a run with nothing to translate. Neither case may save a lockfile or create a job.
TEST_F(TranslateDriverTest, OptionsThatSelectNothingAreErrors) {
  struct Case {
    std::string name;
    std::string file, target;
    std::string text;
    std::string fix;
  } cases[] = {
      {"file", "nosuch.xml", "",
       "--file nosuch.xml matches no source file; the configured source files are: "
       "locales/en.json",
       "leave --file out"},
      {"target", "", "es", "Invalid target language: es",
       "Choose from the configured target languages: de, fr."},
  };
  for (const Case& c : cases) {
    TranslateOptions options;
    options.file = c.file;
    options.target = c.target;
    auto failed = Run(options);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().Text(), c.text) << c.name;
    EXPECT_THAT(clierror::SuggestedFix(failed.error()), HasSubstr(c.fix)) << c.name;
    EXPECT_EQ(clierror::ExitCode(failed.error()), 1) << c.name;
    EXPECT_FALSE(project_.Exists(".velkorin.lock")) << c.name;
    EXPECT_EQ(Posts(), 0u) << c.name;
  }
  // The counter covers both cases together: the --file case makes one adapter, because its check
  // needs the scan, and the --target case adds none.
  EXPECT_EQ(adapters_made_, 1) << "an unknown --target is refused before the scan";
}

TEST_F(TranslateDriverTest, AServiceThatCannotBeReachedIsNoLoginProblem) {
  // Replaces the fake with the real API client, so that a genuine connection failure goes through
  // the client's own error handling. The fixed token makes sure that a missing login can't be the
  // cause.
  t_.run.seams.client = [](const RunContext& run, bool) {
    api::ClientOptions options;
    options.token_provider = [] { return clierror::Result<std::string>("test-token"); };
    options.err = run.streams().err;
    // The client sees only this lookup and not the process environment. Every other variable reads
    // as unset, so settings on the machine can't change the result.
    options.getenv = [](const std::string& name) -> std::optional<std::string> {
      if (name == "VELKORIN_API_URL") return "http://127.0.0.1:1";  // nothing listens
      return std::nullopt;
    };
    return api::NewClient(false, std::move(options));
  };
  auto failed = Run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(clierror::ExitCode(failed.error()), 1);
  const std::string block = clierror::Format(failed.error());
  EXPECT_THAT(block, StartsWith("Error: Cannot reach the translation service at "
                                "http://127.0.0.1:1: "));
  EXPECT_THAT(block, AllOf(HasSubstr("Suggested fix: Check your network connection"),
                           HasSubstr("VELKORIN_API_URL"), Not(HasSubstr("login"))));
}

TEST_F(TranslateDriverTest, NoTokenSuggestsLogin) {
  // Declared inside the test, so it takes effect after the fixture's own variables are set and
  // ends before the fixture is torn down.
  ScopedEnv no_token("VELKORIN_AUTH_TOKEN", std::nullopt);
  auto failed = Run();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Text(), StartsWith("Not logged in"));
  EXPECT_THAT(failed.error().Text(), Not(HasSubstr(".:")));
  // The advice once, as the fix line.
  const std::string block = clierror::Format(failed.error());
  EXPECT_THAT(block, EndsWith("\nSuggested fix: Run 'velkorin login' first."));
  // The first and the last occurrence are at the same position only if the text appears exactly
  // once, so the advice is not repeated in both the message and the fix line.
  EXPECT_EQ(block.find("velkorin login"), block.rfind("velkorin login")) << block;
  EXPECT_EQ(clients_made_, 0);
}

// The added newline changes a tracked file but none of its strings, which is enough to make the
// tree dirty. Without a terminal the run fails with exit code 1, a user who declines gets 2, and
// --json goes on.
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
  // The run stopped at the git check, which comes before the scan, so no adapter was made.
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
  // The text is written by hand to list fr twice. It already has a project id, so loading it gives
  // the run no reason to save the file, and the last check expects it byte for byte.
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

TEST_F(TranslateDriverTest, NoJobIsMadeWhereNobodySeesTheApproval) {
  // `translate > out.txt`, `echo n | translate`, CI: an answer is scripted, but no question
  // may be asked where nobody sees it.
  interactive_ = false;
  // This answer would approve the jobs if the question were asked. It is never used up, so the
  // empty asked_ shows that the refusal comes from the missing terminal and not from a missing
  // answer.
  answers_ = {{"confirm", false}};
  auto unseen = Run();
  ASSERT_FALSE(unseen);
  EXPECT_EQ(clierror::ExitCode(unseen.error()), 1);
  EXPECT_THAT(clierror::Format(unseen.error()), HasSubstr("--yes"));
  // The refusal comes before any job is created, so no jobs are left behind on the service waiting
  // for an approval.
  EXPECT_EQ(Posts(), 0u);
  EXPECT_THAT(asked_, IsEmpty());

  // Results of earlier runs wait: the question about them is not asked either.
  service_.AddPendingJob({"fr",
                          {{"framework", "go-i18n"},
                           {"source_language", "en"},
                           {"target_language", "fr"},
                           {"strings", {{{"key", "farewell"}, {"value", "Goodbye"}}}}}});
  auto pending = Run();
  ASSERT_FALSE(pending);
  EXPECT_EQ(clierror::ExitCode(pending.error()), 1);
  EXPECT_THAT(clierror::Format(pending.error()), HasSubstr("--yes"));
  EXPECT_EQ(Posts(), 0u);
  EXPECT_THAT(asked_, IsEmpty());

  TranslateOptions options;
  options.yes = true;
  auto approved = Run(options);
  ASSERT_TRUE(approved) << approved.error().Text();
  // With --yes both questions are settled without a prompt, and one job is created for de and one
  // for fr.
  EXPECT_EQ(Posts(), 2u);
}

TEST_F(TranslateDriverTest, RefusedApprovalCancelsEveryJob) {
  interactive_ = true;                              // the approval prompt is the seam's
  answers_ = {{"skip", false}, {"cancel", false}};  // no rescan first
  auto refused = Run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "Translation cancelled. All pending jobs have been removed.");
  EXPECT_EQ(clierror::ExitCode(refused.error()), 2);
  // Jobs are created before the approval is asked for, so a refusal has to remove them again: two
  // creations are matched by two deletions.
  EXPECT_EQ(Posts(), 2u);
  size_t deletes = 0;
  // The comparison yields 0 or 1, so the sum is the number of DELETE requests.
  for (const auto& r : service_.Requests()) deletes += r.method == "DELETE";
  EXPECT_EQ(deletes, 2u);

  // Dismissing the approval prompt is not the same as choosing cancel: the message differs and
  // says nothing about removed jobs.
  answers_ = {{"skip", false}, {"", true}};  // Esc
  auto dismissed = Run();
  ASSERT_FALSE(dismissed);
  EXPECT_EQ(dismissed.error().Text(), "Translation cancelled.");
}

TEST_F(TranslateDriverTest, ApprovedRunCreatesJobsWithExactlyWhatIsNeeded) {
  TranslateOptions options;
  options.yes = true;
  // The status is kept and checked only after the requests. If the run fails later, the test still
  // reports first whether the right strings were sent.
  auto status = Run(options);
  auto posts = service_.RequestsTo("POST", "/api/v1/translate");
  ASSERT_EQ(posts.size(), 2u);
  std::map<std::string, nlohmann::json> by_language;
  // The bodies are looked up by language, so the test does not depend on which job is created
  // first.
  for (const auto& p : posts) by_language[p.JSONBody()["target_language"]] = p.JSONBody();
  const nlohmann::json& de = by_language["de"];
  ASSERT_EQ(de["strings"].size(), 2u);
  EXPECT_EQ(de["strings"][0]["key"], "progress");
  EXPECT_EQ(de["strings"][1]["key"], "farewell");
  // The plural group goes whole (the translator needs both texts) though de lacks only "other".
  ASSERT_EQ(de["plurals"].size(), 1u);
  EXPECT_EQ(de["plurals"][0]["forms"],
            (nlohmann::json{{"one", "You have {{.Count}} unread message."},
                            {"other", "You have {{.Count}} unread messages."}}));
  // Four plain strings; the plural group travels separately in "plurals", so together with its two
  // forms this makes the six texts of fr.
  EXPECT_EQ(by_language["fr"]["strings"].size(), 4u);
  EXPECT_EQ(posts[0].Header("X-Velkorin-Project-Id"), "00000000-0000-4000-8000-000000000000");
  EXPECT_THAT(out_.str(), HasSubstr("Creating translation jobs...\n"));
  ASSERT_TRUE(status) << status.error().Text();
  // Only the form that was needed is written: the reviewed "one" stays as it was.
  const std::string de_file = project_.Read("locales/de.json");
  EXPECT_THAT(de_file, HasSubstr("\"one\": \"Du hast {{.Count}} ungelesene Nachricht.\""));
  EXPECT_THAT(de_file, HasSubstr("\"other\": \"[de] You have {{.Count}} unread messages.\""));
}

TEST_F(TranslateDriverTest, ARunThatChangesNothingLeavesTheCommittedTreeClean) {
  // Each run an hour after the last, so a rewritten time stamp would show.
  auto run_later = [this](const TranslateOptions& options) {
    t_.clock.Advance(std::chrono::hours(1));
    return Run(options);
  };
  TranslateOptions options;
  options.yes = true;
  ASSERT_TRUE(run_later(options));
  // The first run creates files git doesn't know yet, such as the lockfile and fr's file. "commit
  // -a" would leave them out, so they are added explicitly.
  project_.Git({"add", "-A"});
  project_.Git({"commit", "-qm", "translated"});
  const std::string lockfile = project_.Read(".velkorin.lock");

  options.dry_run = true;
  ASSERT_TRUE(run_later(options)) << err_.str();
  // Porcelain status prints one line for each changed or untracked path, so empty output means the
  // run left the tree exactly as committed.
  EXPECT_EQ(project_.Git({"status", "--porcelain"}).out, "");
  options.dry_run = false;
  ASSERT_TRUE(run_later(options)) << err_.str();  // nothing to send
  EXPECT_THAT(out_.str(), HasSubstr("All translations are up to date."));
  EXPECT_EQ(project_.Git({"status", "--porcelain"}).out, "");
  EXPECT_EQ(project_.Read(".velkorin.lock"), lockfile);
  ASSERT_TRUE(run_later(options)) << err_.str();  // and the next run is not stopped by the tree
}

// A stream buffer that records how much had been written at each flush.
class FlushRecorder : public std::stringbuf {
 public:
  // Each entry is the total length written so far, not the length of one line. Flushing after
  // "a\n" and again after "bc\n" records 2 and 5.
  std::set<size_t> flushed_at;

 protected:
  // The stream calls this when it is flushed. Returning 0 reports success; -1 would set the
  // stream's bad bit and stop later output.
  int sync() override {
    flushed_at.insert(str().size());
    return 0;
  }
};

TEST_F(TranslateDriverTest, EveryLineIsFlushedAsItIsPrinted) {
  // Through a pipe (CI) a line that waits in a buffer shows up only when the run ends.
  FlushRecorder recorder;
  // The cast is needed because std::ostringstream has its own rdbuf() without arguments, which
  // hides the base class function that sets a buffer.
  static_cast<std::ostream&>(out_).rdbuf(&recorder);
  TranslateOptions options;
  options.yes = true;
  auto status = Run(options);
  // This comes before the first assertion, because a failed ASSERT returns at once. The recorder
  // is a local variable and out_ belongs to the fixture, so the stream would otherwise keep a
  // pointer to a destroyed buffer.
  static_cast<std::ostream&>(out_).rdbuf(out_.rdbuf());  // the string stream's own buffer again
  ASSERT_TRUE(status) << status.error().Text();
  const std::string text = recorder.str();
  ASSERT_THAT(text, AllOf(HasSubstr("Creating translation jobs...\n"),
                          HasSubstr("Waiting for translations to complete...\n"),
                          HasSubstr(": translation completed\n")));
  std::vector<std::string> unflushed;
  size_t start = 0;
  // A newline at index nl means nl + 1 characters had been written when the line was complete, so
  // a flush must be recorded at that length. For "a\nbc\n" the newlines at 1 and 4 need flushes at
  // 2 and 5.
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    if (!recorder.flushed_at.contains(nl + 1)) unflushed.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  EXPECT_THAT(unflushed, IsEmpty());
}

// Whole runs, in process on a fake clock (the binary would wait a real poll interval for
// each): a run is `translate --yes --force` in the fixture project unless other options are
// given; `err` holds what the command line prints, the error line included.
class TranslateFaultTest : public TranslateDriverTest {
 protected:
  using TranslateDriverTest::TranslateDriverTest;

  struct RunResult {
    // Stays -1 until the run has returned, which is none of the exit codes the tests expect.
    int exit_code = -1;
    std::string out;
    std::string err;
  };

  // The force option matters for repeated runs: the first one leaves uncommitted files, and the
  // git check would stop the second.
  RunResult Translate() {
    TranslateOptions options;
    options.yes = true;
    options.force = true;
    return Translate(std::move(options));
  }

  // Each call gets fresh streams and a fresh RunContext, so a result holds the output of that run
  // alone. The project files, the fake service and the counters are shared, which is what lets a
  // second run build on the first.
  RunResult Translate(TranslateOptions options) {
    testing::TestRun t;
    UseFakes(t.run);
    // The adapters a test chose for its fixture's run.
    t.run.seams.adapters = t_.run.seams.adapters;
    // The command returns its error without printing the readable form, so the code below appends
    // the formatted error and takes the exit code from it, as a caller on the command line would.
    auto status = RunTranslateCommand(t.run, std::move(options));
    RunResult r;
    r.out = t.out.str();
    r.err = t.err.str();
    r.exit_code = 0;
    if (!status) {
      r.err += clierror::Format(status.error()) + "\n";
      r.exit_code = clierror::ExitCode(status.error());
    }
    return r;
  }

  // The keys of the strings each creation request sent, by target language.
  std::map<std::string, std::set<std::string>> SentKeys() const {
    std::map<std::string, std::set<std::string>> out;
    for (const auto& request : service_.RequestsTo("POST", "/api/v1/translate")) {
      nlohmann::json body = request.JSONBody();
      auto& keys = out[body["target_language"].get<std::string>()];
      // A body may lack a section, for instance when a language needs no plurals; the empty array
      // as default makes the loop skip it.
      for (const auto& s : body.value("strings", nlohmann::json::array())) {
        keys.insert(s["key"].get<std::string>());
      }
      for (const auto& p : body.value("plurals", nlohmann::json::array())) {
        keys.insert(p["key"].get<std::string>());
      }
    }
    return out;
  }

  // The keys each creation request carries: strings, plural forms as key.form, array items.
  std::vector<std::pair<std::string, std::set<std::string>>> RequestKeys() const {
    std::vector<std::pair<std::string, std::set<std::string>>> out;
    for (const auto& request : service_.RequestsTo("POST", "/api/v1/translate")) {
      nlohmann::json body = request.JSONBody();
      std::set<std::string> keys;
      for (const auto& s : body.value("strings", nlohmann::json::array())) keys.insert(s["key"]);
      for (const auto& p : body.value("plurals", nlohmann::json::array())) {
        // A group is expanded into its forms, so "unread_messages" with both forms gives
        // "unread_messages.one" and "unread_messages.other".
        for (const auto& [form, text] : p["forms"].items()) {
          keys.insert(p["key"].get<std::string>() + "." + form);
        }
      }
      for (const auto& a : body.value("arrays", nlohmann::json::array())) keys.insert(a["key"]);
      // One pair for each request, even when two have the same language, so the size of the result
      // is the number of jobs requested.
      out.emplace_back(body["target_language"].get<std::string>(), std::move(keys));
    }
    return out;
  }

  // Every later confirmation is refused by the service.
};

TEST_F(TranslateFaultTest, JobsCarryExactlyTheMissingThenTheChangedStrings) {
  TranslateOptions yes;
  yes.yes = true;
  RunResult first = Translate(yes);
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  std::map<std::string, std::set<std::string>> sent;
  for (auto& [language, keys] : RequestKeys()) sent[language] = std::move(keys);
  // de lacks only "other" of the plural, but a plural group goes whole.
  EXPECT_EQ(sent["de"], (std::set<std::string>{"unread_messages.one", "unread_messages.other",
                                               "progress", "farewell"}));
  EXPECT_EQ(sent["fr"],
            (std::set<std::string>{"greeting", "unread_messages.one", "unread_messages.other",
                                   "terms & conditions", "progress", "farewell"}));

  // One source text changes: it alone goes to both languages, which both hold it by now.
  std::string en = project_.Read("locales/en.json");
  // The 9 is the length of the word with its two quotation marks, so only the JSON value is
  // replaced. The changes are then committed because the dry run below doesn't use force.
  en.replace(en.find("\"Goodbye\""), 9, "\"See you soon\"");
  project_.Write("locales/en.json", en);
  project_.Git({"add", "-A"});
  project_.Git({"commit", "-qm", "after the first run"});
  // Drops the first run's requests, so RequestKeys later sees only those of the third run; the dry
  // run in between creates none.
  service_.ClearRequests();
  TranslateOptions dry_run;
  dry_run.dry_run = true;
  RunResult second = Translate(dry_run);
  EXPECT_THAT(second.out, AllOf(HasSubstr("New strings: 0\nModified strings: 1\n"),
                                HasSubstr("  de: 1 strings\n  fr: 1 strings\n")));
  // Only the creation requests matter from here on. Refusing the confirmations makes the run end
  // with exit code 1 after the jobs were created.
  service_.RefuseConfirmations();
  // The lockfile already holds the new source text at this point. The change must still be sent,
  // so saving the lockfile in a dry run may not mark the string as translated.
  RunResult third = Translate();  // the dry run saved the lockfile
  EXPECT_EQ(third.exit_code, 1);
  ASSERT_EQ(RequestKeys().size(), 2u);
  for (const auto& [language, keys] : RequestKeys()) {
    EXPECT_EQ(keys, (std::set<std::string>{"farewell"})) << language;
  }
}

TEST_F(TranslateFaultTest, FailedConfirmationCancelsThatJobAndTheOtherIsWritten) {
  service_.FailNext("POST", "/api/v1/translate/job-1/confirm", 500, R"({"error":"boom"})", 2);
  const std::string de_before = project_.Read("locales/de.json");
  RunResult r = Translate();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;

  // Which language gets job-1 is not fixed, so the test asks the service and then checks whichever
  // of the two was cancelled.
  std::string cancelled, written;
  for (const auto& job : service_.Jobs()) {
    (job.id == "job-1" ? cancelled : written) = job.target_language;
    EXPECT_EQ(job.status, job.id == "job-1" ? "cancelled" : "completed");
  }
  EXPECT_THAT(r.out, HasSubstr("  " + cancelled + ": failed to confirm: "));
  EXPECT_THAT(r.out, HasSubstr("1 job(s) confirmed, 1 failed: " + cancelled));
  EXPECT_THAT(r.err, HasSubstr("1 translation job(s) were not written: " + cancelled));
  EXPECT_THAT(r.out, Not(HasSubstr("Translation complete")));
  EXPECT_THAT(r.out, HasSubstr("Translation incomplete: wrote 1 language(s), 1 file(s)"));
  EXPECT_THAT(r.out, HasSubstr("Successfully fetched results for 1 job(s)."));
  // Only the confirmed job's target file changed.
  EXPECT_THAT(project_.Read("locales/" + written + ".json"), HasSubstr("[" + written + "] "));
  if (cancelled == "de") {
    EXPECT_EQ(project_.Read("locales/de.json"), de_before);
  } else {
    // fr has no file in the fixture, so a cancelled fr job must not create one, while a cancelled
    // de job must leave the existing file as it was.
    EXPECT_FALSE(project_.Exists("locales/fr.json"));
  }
}

TEST_F(TranslateFaultTest, RateLimitedPollPausesThenSucceedsAndARerunSendsNothing) {
  service_.RateLimitNext("GET", "/api/v1/translate/jobs/status", "1");
  RunResult r = Translate();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The first request is the rate-limited one and the second succeeds, so a limited poll costs one
  // more request and does not fail the run.
  EXPECT_EQ(service_.RequestsTo("GET", "/api/v1/translate/jobs/status").size(), 2u);
  EXPECT_THAT(r.out, HasSubstr("All 2 translation(s) completed successfully."));
  EXPECT_THAT(r.out, HasSubstr("Translation complete! Wrote 2 language(s), 2 file(s)."));
  EXPECT_THAT(project_.Read("locales/fr.json"), HasSubstr("[fr] Goodbye"));
  // Every job is acknowledged once its results are written, so the next run finds no earlier
  // results waiting.
  for (const auto& job : service_.Jobs()) EXPECT_TRUE(job.acknowledged) << job.id;

  service_.ClearRequests();
  const auto after_first = project_.Snapshot();
  RunResult again = Translate();
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_THAT(again.out,
              HasSubstr("No strings need translation. All translations are up to date."));
  EXPECT_TRUE(service_.RequestsTo("POST", "/api/v1/translate").empty());
  auto files = project_.Snapshot();
  // The lockfile is left out of both snapshots; this test is about the project's other files
  // staying the same.
  files.erase(".velkorin.lock");
  auto first = after_first;
  first.erase(".velkorin.lock");
  EXPECT_EQ(files, first);
}

// The go-i18n adapter, except that right before the first update of one target it turns that
// target into a link out of the project: a fault that appears in the middle of a run, after the
// scan found every target writable.
class LinkOutBeforeWriteAdapter : public frameworks::FrameworkAdapter,
                                  public frameworks::InPlaceUpdater {
 public:
  // inner_ must be declared before updater_, because members are initialized in that order and
  // updater_ refers to the object inner_ owns. All calls are passed on to that object; only
  // UpdateStrings does something first.
  LinkOutBeforeWriteAdapter(const frameworks::AdapterServices& services, std::string source,
                            std::string language, std::string target, std::string outside,
                            bool* armed)
      : inner_(std::move(*frameworks::GetAdapter("go-i18n", services))),
        updater_(*frameworks::QueryAbility<frameworks::InPlaceUpdater>(*inner_)),
        source_(std::move(source)),
        language_(std::move(language)),
        target_(std::move(target)),
        outside_(std::move(outside)),
        armed_(armed) {}

  clierror::Result<std::vector<frameworks::StringEntry>> ExtractStrings(
      const std::vector<std::string>& paths) override {
    return inner_->ExtractStrings(paths);
  }
  std::vector<std::string> GetDefaultPaths() override { return inner_->GetDefaultPaths(); }
  clierror::Result<frameworks::ExistingKeys> GetExistingKeys(const std::vector<std::string>& paths,
                                                             const std::string& language) override {
    return inner_->GetExistingKeys(paths, language);
  }
  clierror::Status WriteStrings(const std::string& source, const std::string& language,
                                const std::vector<frameworks::StringEntry>& entries) override {
    return inner_->WriteStrings(source, language, entries);
  }
  clierror::Result<std::vector<std::string>> GetWritePaths(
      const std::string& source, const std::string& language,
      const std::vector<frameworks::StringEntry>& entries) override {
    return updater_.GetWritePaths(source, language, entries);
  }
  clierror::Result<frameworks::UpdateResult> UpdateStrings(
      const std::string& source, const std::string& language,
      const std::vector<frameworks::StringEntry>& entries) override {
    // Fires once, for one pair of source and language. The old target is removed first because
    // create_symlink fails when the path exists; removing a file that isn't there is no error.
    if (*armed_ && source == source_ && language == language_) {
      *armed_ = false;
      std::filesystem::remove(target_);
      std::filesystem::create_symlink(outside_, target_);
    }
    return updater_.UpdateStrings(source, language, entries);
  }
  // Passed on unchanged and without touching the target, so any check made before the write still
  // sees the ordinary path.
  clierror::Result<std::vector<std::string>> CheckUpdate(const std::string& source,
                                                         const std::string& language,
                                                         frameworks::EntryView entries) override {
    return updater_.CheckUpdate(source, language, entries);
  }

 private:
  std::unique_ptr<frameworks::FrameworkAdapter> inner_;
  frameworks::InPlaceUpdater& updater_;
  std::string source_, language_, target_, outside_;
  // Points to a flag owned by the test, so it outlasts the adapter. The adapter made for a later
  // run finds it already cleared and writes normally.
  bool* armed_;
};

TEST_F(TranslateFaultTest, WriteFailingHalfwayLeavesThatJobsFilesByteIdentical) {
  // de's job writes locales/de.json, then fails on its second source file, whose target became
  // a link out of the project after the scan (refused when written): the file it already wrote
  // is put back as it was, and fr's job is still written.
  project_.Write("locales/zz/en.json", R"([{"id": "extra", "translation": "Extra"}])"
                                       "\n");
  // fr gets an empty but valid target for the second source, while de gets none, so de's link is
  // put where no file was.
  project_.Write("locales/zz/fr.json", "[]\n");
  project_.WriteConfig({.framework = "go-i18n",
                        .target_languages = {"de", "fr"},
                        .source_paths = {"locales/en.json", "locales/zz/en.json"}});
  project_.Git({"add", "-A"});
  project_.Git({"commit", "-qm", "second source"});
  bool armed = true;
  // Set on t_.run because Translate copies its adapter seam from there into each new run.
  t_.run.seams.adapters = [&](std::string_view, const frameworks::AdapterServices& services)
      -> clierror::Result<std::unique_ptr<frameworks::FrameworkAdapter>> {
    return std::make_unique<LinkOutBeforeWriteAdapter>(services, "locales/zz/en.json", "de",
                                                       project_.Path("locales/zz/de.json"),
                                                       project_.Path("../outside/de.json"), &armed);
  };
  const std::string de_before = project_.Read("locales/de.json");

  RunResult r = Translate();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("  de: failed to write locales/zz/en.json: "));
  EXPECT_TRUE(std::filesystem::is_symlink(project_.Path("locales/zz/de.json")));
  // The link points to a directory that doesn't exist. If a write had followed the link, or had
  // created its parent directory, this path would be there.
  EXPECT_FALSE(std::filesystem::exists(project_.Path("../outside")));
  EXPECT_EQ(project_.Read("locales/de.json"), de_before);
  EXPECT_THAT(project_.Read("locales/fr.json"), HasSubstr("[fr] Goodbye"));
  EXPECT_THAT(project_.Read("locales/zz/fr.json"), HasSubstr("[fr] Extra"));
  EXPECT_THAT(r.err, HasSubstr("1 translation job(s) were not written: de"));

  // What de still lacks is sent again, to de alone, once its target can be written.
  std::filesystem::remove(project_.Path("locales/zz/de.json"));
  service_.Reset();
  RunResult again = Translate();
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  // de needs its strings from both source files again, since the file written first was put back
  // too. fr is missing from the map because its job was written completely.
  EXPECT_EQ(SentKeys(), (std::map<std::string, std::set<std::string>>{
                            {"de", {"extra", "farewell", "progress", "unread_messages"}}}));
  EXPECT_THAT(project_.Read("locales/zz/de.json"), HasSubstr("[de] Extra"));
}

TEST_F(TranslateFaultTest, MissingStringsAreReportedNotRecordedAndSentAgain) {
  velkorin::testing::FakeJobs jobs;
  jobs.missing_keys = {"farewell"};
  service_.SetJobs(jobs);
  RunResult r = Translate();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The string is missing in both languages but reported once, and the run still succeeds with
  // exit code 0, with a warning in its last line.
  EXPECT_THAT(r.out, HasSubstr("\nThe following 1 string(s) could not be translated:\n"
                               "  - farewell\n"));
  EXPECT_THAT(r.out, HasSubstr("Translation complete with warnings. Wrote 2 language(s), 2 "
                               "file(s). 1 string(s) could not be translated."));
  EXPECT_THAT(project_.Read("locales/fr.json"), Not(HasSubstr("Goodbye")));

  // The second run gets a service that translates everything. Both languages must then ask for
  // "farewell" and nothing else, which shows that the gap was not recorded as done.
  service_.Reset();
  service_.SetJobs({});
  RunResult again = Translate();
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(SentKeys(), (std::map<std::string, std::set<std::string>>{{"de", {"farewell"}},
                                                                      {"fr", {"farewell"}}}));
  EXPECT_THAT(project_.Read("locales/fr.json"), HasSubstr("[fr] Goodbye"));
}

// `translate --json` on every fixture project (no git repository): the success document, then
// no changes.
struct JSONFixture {
  // Serves both as the name of the fixture project to copy and as the base of the test's name.
  const char* name;
  testsupport::ProjectConfig config;
};

class TranslateJSONFixtureTest : public TranslateFaultTest,
                                 public ::testing::WithParamInterface<JSONFixture> {
 protected:
  // The last argument leaves out the git repository, so these runs also cover projects that are
  // not under version control.
  TranslateJSONFixtureTest() : TranslateFaultTest(GetParam().name, GetParam().config, false) {}
};

TEST_P(TranslateJSONFixtureTest, SuccessThenNoChanges) {
  TranslateOptions json;
  json.json = true;
  RunResult r = Translate(json);
  nlohmann::json doc;
  ASSERT_TRUE(testsupport::OneJSONDocument(r.out, r.err, &doc));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(doc["status"], "success") << r.out;
  EXPECT_FALSE(doc.contains("error"));
  EXPECT_FALSE(doc.contains("message"));
  ASSERT_TRUE(doc.contains("files_updated")) << r.out;
  for (const auto& file : doc["files_updated"]) {
    // The fake service puts the language in brackets before each text, as in "[de] Extra", so "] "
    // in a file shows that a translation really reached it.
    EXPECT_THAT(project_.Read(file.get<std::string>()), HasSubstr("] ")) << file;
  }
  EXPECT_GT(doc["strings"]["total"].get<int>(), 0);
  EXPECT_EQ(doc["summary"]["files_updated_count"], doc["files_updated"].size());
  EXPECT_EQ(doc["languages"], doc["summary"]["languages"]);
  EXPECT_FALSE(doc.contains("failures")) << r.out;
  // Raw "<", ">" and "&" never appear in the document's text.
  EXPECT_EQ(r.out.find_first_of("<>&"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.back(), '\n');

  RunResult again = Translate(json);
  ASSERT_TRUE(testsupport::OneJSONDocument(again.out, again.err, &doc));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // Comparing the whole object makes sure that no fields of the success document remain when there
  // is nothing to do.
  EXPECT_EQ(doc, (nlohmann::json{{"status", "no_changes"},
                                 {"message",
                                  "No strings need translation. All translations are up to "
                                  "date."}}));
}

// GoogleTest finds this overload through the parameter's namespace and uses it to print the
// parameter in messages; without it the struct would be shown as raw bytes.
void PrintTo(const JSONFixture& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(
    Fixtures, TranslateJSONFixtureTest,
    ::testing::Values(JSONFixture{"android",
                                  {.framework = "android",
                                   .target_languages = {"de", "fr"},
                                   .source_paths = {"app/src/main/res/values/strings.xml"}}},
                      JSONFixture{"go-i18n",
                                  {.framework = "go-i18n",
                                   .target_languages = {"de", "fr"},
                                   .source_paths = {"locales/en.json"}}},
                      JSONFixture{"react",
                                  {.framework = "react",
                                   .target_languages = {"de"},
                                   .source_paths = {"public/locales/en/translation.json"}}},
                      JSONFixture{"react-native",
                                  {.framework = "react-native",
                                   .target_languages = {"fr"},
                                   .source_paths = {"src/locales/en.json"}}},
                      JSONFixture{"flutter",
                                  {.framework = "flutter",
                                   .target_languages = {"de"},
                                   .source_paths = {"lib/l10n/app_en.arb"}}},
                      JSONFixture{"phoenix",
                                  {.framework = "phoenix",
                                   .target_languages = {"de"},
                                   .source_paths = {"priv/gettext/default.pot"}}}),
    [](const ::testing::TestParamInfo<JSONFixture>& info) {
      // GoogleTest allows only letters, digits and underscores in parameter names, so
      // "react-native" becomes "react_native". The names must also stay distinct after the
      // replacement.
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace velkorin::commands
