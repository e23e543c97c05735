// The built binary as a CI pipeline and a person run it: `translate --json` prints exactly one
// JSON document on standard output for every outcome, and results that an earlier run left on
// the service are offered, fetched and written into the files they belong to.
//
// Each test copies a fixture project into a temporary folder with a private per-user
// environment and points the binary at an in-process fake service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/common/json_document.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"
#include "tests/support/pty/pty_session.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using velkorin::testing::FakeService;
using velkorin::testsupport::OneJSONDocument;
using velkorin::testsupport::ProjectConfig;
using velkorin::testsupport::PtyOptions;
using velkorin::testsupport::PtySession;
using velkorin::testsupport::RunResult;
using velkorin::testsupport::TestProject;

struct Fixture {
  const char* name;
  ProjectConfig config;
};

// One configuration per fixture project; each target language gets every string it lacks.
const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = {
      {"android",
       {.framework = "android",
        .target_languages = {"de", "fr"},
        .source_paths = {"app/src/main/res/values/strings.xml"}}},
      {"go-i18n",
       {.framework = "go-i18n",
        .target_languages = {"de", "fr"},
        .source_paths = {"locales/en.json"}}},
      {"react",
       {.framework = "react",
        .target_languages = {"de"},
        .source_paths = {"public/locales/en/translation.json"}}},
      {"react-native",
       {.framework = "react-native",
        .target_languages = {"fr"},
        .source_paths = {"src/locales/en.json"}}},
      {"flutter",
       {.framework = "flutter",
        .target_languages = {"de"},
        .source_paths = {"lib/l10n/app_en.arb"}}},
      {"phoenix",
       {.framework = "phoenix",
        .target_languages = {"de"},
        .source_paths = {"priv/gettext/default.pot"}}},
  };
  return fixtures;
}

std::unique_ptr<TestProject> NewProject(const Fixture& fixture, const FakeService& service) {
  auto project = std::make_unique<TestProject>(fixture.name);
  project->WriteConfig(fixture.config);
  project->SetServiceURL(service.URL());
  return project;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Runs `args` in every project at once (a full run waits one polling interval).
std::vector<RunResult> RunAll(const std::vector<std::unique_ptr<TestProject>>& projects,
                              const std::vector<std::string>& args) {
  std::vector<RunResult> results(projects.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < projects.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = projects[i]->Run(args); });
  }
  for (std::thread& t : threads) t.join();
  return results;
}

// The success document through the binary, for one fixture (every fixture's is checked in
// process, where the poll interval passes on a fake clock).
TEST(TranslateJSONE2eTest, SuccessThenNoChanges) {
  FakeService service;
  const Fixture& fixture = Fixtures()[1];  // go-i18n
  std::unique_ptr<TestProject> project = NewProject(fixture, service);

  RunResult r = project->Run({"translate", "--json"});
  nlohmann::json doc;
  ASSERT_TRUE(OneJSONDocument(r.out, r.err, &doc));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(doc["status"], "success") << r.out;
  EXPECT_FALSE(doc.contains("error"));
  EXPECT_FALSE(doc.contains("message"));
  ASSERT_TRUE(doc.contains("files_updated")) << r.out;
  for (const auto& file : doc["files_updated"]) {
    EXPECT_THAT(project->Read(file.get<std::string>()), HasSubstr("] ")) << file;
  }
  EXPECT_GT(doc["strings"]["total"].get<int>(), 0);
  EXPECT_EQ(doc["summary"]["files_updated_count"], doc["files_updated"].size());
  EXPECT_EQ(doc["languages"], doc["summary"]["languages"]);
  EXPECT_FALSE(doc.contains("failures")) << r.out;
  // Raw "<", ">" and "&" never appear in the document's text.
  EXPECT_EQ(r.out.find_first_of("<>&"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.back(), '\n');

  RunResult again = project->Run({"translate", "--json"});
  ASSERT_TRUE(OneJSONDocument(again.out, again.err, &doc));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(doc, (nlohmann::json{{"status", "no_changes"},
                                 {"message",
                                  "No strings need translation. All translations are up to "
                                  "date."}}));
}

TEST(TranslateJSONE2eTest, DryRunOnEveryFixtureCreatesNoJob) {
  FakeService service;
  std::vector<std::unique_ptr<TestProject>> projects;
  for (const Fixture& f : Fixtures()) projects.push_back(NewProject(f, service));
  std::vector<RunResult> runs = RunAll(projects, {"translate", "--json", "--dry-run"});
  for (size_t i = 0; i < projects.size(); ++i) {
    SCOPED_TRACE(Fixtures()[i].name);
    const RunResult& r = runs[i];
    nlohmann::json doc;
    ASSERT_TRUE(OneJSONDocument(r.out, r.err, &doc));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(doc,
              (nlohmann::json{{"status", "dry_run"},
                              {"message", "Dry run complete. No translation jobs were created."}}));
    EXPECT_TRUE(projects[i]->Exists(".velkorin.lock"));
  }
  EXPECT_THAT(service.RequestsTo("POST", "/api/v1/translate"), IsEmpty());
}

TEST(TranslateJSONE2eTest, EveryKindOfFailureIsOneErrorDocumentAndTheErrorBlock) {
  struct Case {
    const char* name;
    std::optional<std::string> token;
    std::vector<velkorin::testing::FakeRule> rules;
    const char* error_prefix;
  };
  const std::vector<Case> cases = {
      {"no token", std::nullopt, {}, "Not logged in"},
      // The reply says that authentication failed; the step does not say it again.
      {"rejected token", "wrong-token", {}, "Authentication failed"},
      {"pending listing fails",
       "test-token",
       {{.method = "GET",
         .path = "/api/v1/translate/jobs/pending",
         .status = 503,
         .body = R"({"error":"down for maintenance"})",
         .times = -1}},
       "Failed to check for pending translation results: "},
      {"job creation fails",
       "test-token",
       {{.method = "POST",
         .path = "/api/v1/translate",
         .status = 500,
         .body = R"({"error":"internal <error>"})",
         .times = -1}},
       ""},
  };
  for (const Case& c : cases) {
    FakeService service;
    for (const auto& rule : c.rules) service.AddRule(rule);
    std::vector<std::unique_ptr<TestProject>> projects;
    for (const Fixture& f : Fixtures()) {
      projects.push_back(NewProject(f, service));
      projects.back()->SetToken(c.token);
    }
    std::vector<RunResult> runs = RunAll(projects, {"translate", "--json"});
    for (size_t i = 0; i < projects.size(); ++i) {
      SCOPED_TRACE(std::string(Fixtures()[i].name) + ": " + c.name);
      const RunResult& r = runs[i];
      nlohmann::json doc;
      ASSERT_TRUE(OneJSONDocument(r.out, r.err, &doc));
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(doc["status"], "error");
      ASSERT_TRUE(doc["error"].is_string()) << r.out;
      EXPECT_THAT(doc["error"].get<std::string>(), StartsWith(c.error_prefix));
      EXPECT_FALSE(doc.contains("strings_found"));
      // The usual error block follows on standard error.
      EXPECT_THAT(r.err, HasSubstr("Error: " + doc["error"].get<std::string>())) << r.err;
    }
  }
}

TEST(TranslateJSONE2eTest, LimitErrorCarriesBothNumbers) {
  FakeService service;
  auto project = NewProject(Fixtures()[1], service);  // go-i18n
  RunResult r = project->Run({"translate", "--json", "--max-strings", "0"});
  nlohmann::json doc;
  ASSERT_TRUE(OneJSONDocument(r.out, r.err, &doc));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(doc["error"], "max_strings_exceeded");
  EXPECT_GT(doc["strings_found"].get<int>(), 0);
  EXPECT_EQ(doc["max_strings"], 0);
  EXPECT_THAT(r.err, HasSubstr("Suggested fix: Increase --max-strings"));
}

// Ctrl+C at a spinner is the one cancellation a --json run can meet (it answers every prompt).
TEST(TranslateJSONE2eTest, CancelledAtTheSpinnerOnATerminal) {
  FakeService service;
  velkorin::testing::FakeJobs jobs;
  jobs.processing_polls = 1000;  // the jobs never finish
  service.SetJobs(jobs);
  auto project = NewProject(Fixtures()[1], service);
  PtyOptions options;
  options.argv = {velkorin::testsupport::VelkorinExecutable(), "translate", "--json"};
  options.env = project->Env();
  options.env.emplace_back("CI", std::nullopt);
  options.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
  options.cwd = project->dir();
  PtySession session(options);
  ASSERT_TRUE(session.Started()) << session.StartError();
  // Cancel at the polling spinner, which starts once the job is confirmed (the scan's spinner,
  // whose task is abandoned on Ctrl+C, comes and goes before).
  ASSERT_TRUE(service.WaitForRequest("POST", "/api/v1/translate/job-1/confirm"))
      << velkorin::testsupport::Printable(session.Output());
  ASSERT_TRUE(session.WaitForRawMode());
  session.Send("\x03");
  EXPECT_EQ(session.ExitStatus(), 2) << velkorin::testsupport::Printable(session.Output());

  // Standard output and standard error share the terminal: the document comes first.
  std::string text = session.Output();
  for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, "\n");
  const size_t begin = text.find('{');
  const size_t end = text.find("\n}\n");
  ASSERT_NE(begin, std::string::npos) << text;
  ASSERT_NE(end, std::string::npos) << text;
  nlohmann::json doc = nlohmann::json::parse(text.substr(begin, end + 2 - begin));
  EXPECT_EQ(doc["status"], "error");
  EXPECT_EQ(doc["message"], "Re-run the command when you're ready to continue.");
  EXPECT_THAT(text.substr(end), HasSubstr("Cancelled: "));
  // Only warnings of standard error may come before it on the shared terminal.
  for (const std::string& line : Lines(text.substr(0, begin))) {
    EXPECT_THAT(line, StartsWith("Warning: ")) << text;
  }
}

// ---- results of earlier runs ----

// A go-i18n project translated to German only, and an earlier run's completed job that holds
// exactly what the German file still lacks, as if that run had been interrupted after the
// service finished it.
class PendingE2eTest : public ::testing::Test {
 protected:
  PendingE2eTest() : project_("go-i18n") {
    project_.WriteConfig(
        {.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {"locales/en.json"}});
    project_.SetServiceURL(service_.URL());
    service_.AddPendingJob(
        {"de",
         {{"framework", "go-i18n"},
          {"source_language", "en"},
          {"target_language", "de"},
          {"strings",
           {{{"key", "progress"}, {"value", "%d%% done, %s left"}},
            {{"key", "farewell"}, {"value", "Goodbye"}}}},
          {"plurals",
           {{{"key", "unread_messages"},
             {"forms", {{"other", "You have {{.Count}} unread messages."}}}}}}}});
  }

  bool Acknowledged() const {
    auto jobs = service_.Jobs();
    return !jobs.empty() && jobs.front().acknowledged;
  }

  void ExpectGermanComplete() {
    const std::string de = project_.Read("locales/de.json");
    EXPECT_THAT(de, HasSubstr("[de] Goodbye"));
    EXPECT_THAT(de, HasSubstr("[de] %d%% done, %s left"));
    EXPECT_THAT(de, HasSubstr("[de] You have {{.Count}} unread messages."));
    EXPECT_THAT(de, HasSubstr("Hallo, {{.Name}}!"));  // what it held stays
  }

  FakeService service_;
  TestProject project_;
};

TEST_F(PendingE2eTest, OfferedOnAnInteractiveRun) {
  PtyOptions options;
  options.argv = {velkorin::testsupport::VelkorinExecutable(), "translate"};
  options.env = project_.Env();
  options.env.emplace_back("CI", std::nullopt);
  options.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
  options.cwd = project_.dir();
  PtySession session(options);
  ASSERT_TRUE(session.Started()) << session.StartError();
  ASSERT_TRUE(session.WaitFor("Found 1 completed translation job(s) awaiting retrieval"));
  ASSERT_TRUE(session.WaitFor("  de: 3 strings (job: job-1..., completed: "));
  ASSERT_TRUE(session.WaitFor("Fetch results and write to files"));
  session.Send("\r");
  ASSERT_TRUE(session.WaitFor("Successfully retrieved and wrote 1 translation(s)."));
  ASSERT_TRUE(session.WaitFor("No, exit now"));
  session.Send("\x1b[B\r");
  EXPECT_EQ(session.ExitStatus(), 2);
  EXPECT_THAT(session.Output(), HasSubstr("Translation cancelled."));
  ExpectGermanComplete();
  EXPECT_TRUE(Acknowledged());
  EXPECT_THAT(service_.RequestsTo("POST", "/api/v1/translate"), IsEmpty());
}

TEST_F(PendingE2eTest, FetchedAndWrittenWithYes) {
  RunResult r = project_.Run({"translate", "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Found 1 completed translation job(s) awaiting retrieval"));
  EXPECT_THAT(r.out, HasSubstr("Successfully retrieved and wrote 1 translation(s)."));
  // The written results count as translations: the scan finds nothing left to send.
  EXPECT_THAT(r.out, HasSubstr("No strings need translation. All translations are up to date."));
  ExpectGermanComplete();
  EXPECT_TRUE(Acknowledged());
  EXPECT_THAT(service_.RequestsTo("POST", "/api/v1/translate"), IsEmpty());
}

TEST_F(PendingE2eTest, FetchedUnderJSONAndOnDryRun) {
  RunResult r = project_.Run({"translate", "--json", "--dry-run"});
  nlohmann::json doc;
  ASSERT_TRUE(OneJSONDocument(r.out, r.err, &doc));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(doc["status"], "no_changes");
  EXPECT_THAT(r.out, Not(HasSubstr("Found 1")));
  ExpectGermanComplete();
  EXPECT_TRUE(Acknowledged());
}

}  // namespace
