// `velkorin translate` as a user runs it: the built binary in a temporary copy of a fixture
// project with a real git repository, a private per-user environment, and the fake service
// (in this process) behind VELKORIN_API_URL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"
#include "tests/support/pty/pty_session.h"

namespace velkorin {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::ProjectConfig;
using testsupport::RunResult;
using testsupport::TestProject;

// The fixture projects with the configuration a user would write for them, and what a first
// dry run must report for them.
struct FrameworkCase {
  // Names the fixture project that TestProject copies, and with its hyphens removed also serves as
  // the suffix of the parameterized test's name.
  std::string fixture;
  ProjectConfig config;
  // Printed by ExpectedSummary both as the total and as the number of new strings. It can't be
  // computed from the per-language counts: phoenix has 8 in total, but 4 for de and 7 for ru.
  int total;
  // The map's sorted keys fix the order of the language lines in the expected summary, so de comes
  // before fr and ru.
  std::map<std::string, int> per_language;
};

// Tests below that need just one project take the go-i18n configuration as FrameworkCases()[1], so
// the order of the entries matters: a new case belongs at the end, or those indexes must change
// too.
std::vector<FrameworkCase> FrameworkCases() {
  return {
      {"android",
       {.framework = "android",
        .target_languages = {"de", "fr"},
        .source_paths = {"app/src/main/res/values/strings.xml"}},
       14,
       {{"de", 14}, {"fr", 11}}},
      {"go-i18n",
       {.framework = "go-i18n",
        .target_languages = {"de", "fr"},
        .source_paths = {"locales/en.json"}},
       6,
       {{"de", 4}, {"fr", 6}}},
      {"react",
       {.framework = "react",
        .target_languages = {"de", "fr"},
        .source_paths = {"public/locales/en/translation.json"}},
       9,
       {{"de", 6}, {"fr", 9}}},
      {"react-native",
       {.framework = "react-native",
        .target_languages = {"de", "fr"},
        .source_paths = {"src/locales/en.json"}},
       6,
       {{"de", 6}, {"fr", 4}}},
      {"flutter",
       {.framework = "flutter",
        .target_languages = {"de", "fr"},
        .source_paths = {"lib/l10n/app_en.arb"}},
       7,
       {{"de", 4}, {"fr", 7}}},
      {"phoenix",
       {.framework = "phoenix",
        .target_languages = {"de", "ru"},
        .source_paths = {"priv/gettext/default.pot", "priv/gettext/errors.pot"}},
       8,
       {{"de", 4}, {"ru", 7}}},
  };
}

// Builds the summary to the last space, because the test looks for it as one unbroken substring.
// On a first run no lockfile exists, so every string counts as new and none as modified. For
// go-i18n the numbers are 6 in total, 6 new, then 4 for de and 6 for fr.
std::string ExpectedSummary(const FrameworkCase& c) {
  std::string s = "\nString Scan Results\n----------------------------------------\n";
  s += "Total source strings: " + std::to_string(c.total) + "\n";
  s += "New strings: " + std::to_string(c.total) + "\nModified strings: 0\n\n";
  s += "Strings to translate per language:\n";
  for (const auto& [lang, n] : c.per_language) {
    s += "  " + lang + ": " + std::to_string(n) + " strings\n";
  }
  return s;
}

// GoogleTest makes a new fixture object for each test, so the service and its request log start
// fresh every time. As a member, the service also outlives the projects and child processes that a
// test body creates.
class TranslateE2E : public ::testing::Test {
 protected:
  // A committed copy of `fixture` configured with `config`, pointed at the fake service.
  std::unique_ptr<TestProject> Project(const std::string& fixture, const ProjectConfig& config) {
    auto p = std::make_unique<TestProject>(fixture);
    // Written before InitGit so that the first commit holds the configuration; whatever a test
    // writes afterwards is then the only change in the tree.
    p->WriteConfig(config);
    // A fatal ASSERT can't be used here, since it needs a function that returns void; a failure is
    // recorded and the test carries on.
    EXPECT_TRUE(p->InitGit());
    p->SetServiceURL(service_.URL());
    return p;
  }

  // Returns one parsed body per created job, which for a small project means one per target
  // language. The requests pile up in the service until a test clears them, so a count covers all
  // runs since then.
  std::vector<nlohmann::json> JobRequests() const {
    std::vector<nlohmann::json> bodies;
    for (const auto& r : service_.RequestsTo("POST", "/api/v1/translate")) {
      bodies.push_back(r.JSONBody());
    }
    return bodies;
  }

  // Counts what a job's entry limit counts: a plain string is one entry, but a plural counts once
  // per form and an array once per item. Two strings, a plural with two forms and an array of
  // three items make 7. A missing section counts as empty, while each plural must have "forms" and
  // each array "items", because reading an absent key of a const object is undefined.
  static size_t RequestEntryCount(const nlohmann::json& body) {
    size_t n = body.value("strings", nlohmann::json::array()).size();
    for (const auto& p : body.value("plurals", nlohmann::json::array())) n += p["forms"].size();
    for (const auto& a : body.value("arrays", nlohmann::json::array())) n += a["items"].size();
    return n;
  }

  velkorin::testing::FakeService service_;
};

// Adds only the parameter interface to the shared fixture; TestWithParam would bring in a second
// ::testing::Test base.
class TranslateDryRunPerFramework : public TranslateE2E,
                                    public ::testing::WithParamInterface<FrameworkCase> {};

TEST_P(TranslateDryRunPerFramework, PrintsTheSummarySavesTheLockfileAndChangesNothingElse) {
  const FrameworkCase& c = GetParam();
  auto p = Project(c.fixture, c.config);
  // Taken after the configuration is written and before the binary runs, so any later difference
  // is the work of the run.
  auto before = p->Snapshot();

  RunResult r = p->Run({"translate", "--dry-run"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Summary and closing line are matched as one string, so nothing may be printed between them.
  EXPECT_THAT(r.out, HasSubstr(ExpectedSummary(c) +
                               "\nDry run complete. No translation jobs were created.\n"));
  EXPECT_THAT(r.out, HasSubstr("Scanning project for localizable strings...\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Error")));
  EXPECT_THAT(JobRequests(), IsEmpty());

  auto after = p->Snapshot();
  // Fatal, because the subscript on the next line would otherwise insert an empty entry and hide
  // that the file is missing.
  ASSERT_TRUE(after.contains(".velkorin.lock"));
  EXPECT_THAT(after[".velkorin.lock"], HasSubstr("source_files:"));
  // With the one expected addition removed, equality of the maps rules out changed, added and
  // deleted files alike.
  after.erase(".velkorin.lock");
  EXPECT_EQ(after, before);

  // The lockfile stays untracked and is no reason to stop a second run.
  RunResult again = p->Run({"translate", "--dry-run"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
}

// GoogleTest finds this through argument-dependent lookup and shows the fixture's name in failures
// instead of a dump of the object's bytes.
void PrintTo(const FrameworkCase& c, std::ostream* os) { *os << c.fixture; }
INSTANTIATE_TEST_SUITE_P(Fixtures, TranslateDryRunPerFramework,
                         ::testing::ValuesIn(FrameworkCases()), [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "react-native" becomes "reactnative". The results must stay unique
                           // within the suite.
                           std::string name = info.param.fixture;
                           std::erase(name, '-');
                           return name;
                         });

TEST_F(TranslateE2E, JsonDryRunIsOneDocument) {
  auto p = Project("go-i18n", FrameworkCases()[1].config);
  RunResult r = p->Run({"translate", "--dry-run", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // parse throws on text before or after the document, so a stray progress or summary line on
  // standard output fails the test. The comparison ignores the order of the keys.
  EXPECT_EQ(nlohmann::json::parse(r.out),
            (nlohmann::json{{"status", "dry_run"},
                            {"message", "Dry run complete. No translation jobs were created."}}));
}

TEST_F(TranslateE2E, DirtyTreeStopsWithoutATerminal) {
  auto p = Project("go-i18n", FrameworkCases()[1].config);
  // An extra newline leaves the JSON valid and its strings the same, yet git sees one modified,
  // unstaged file, which is the count expected below.
  p->Write("locales/en.json", p->Read("locales/en.json") + "\n");
  RunResult r = p->Run({"translate", "--dry-run", "--yes"});  // --yes does not skip the check
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("Warning: You have uncommitted changes in your git repository.\n"
                               "  Staged: 0, Unstaged: 1, Untracked: 0\n"));
  EXPECT_THAT(r.err, AllOf(HasSubstr("Error: There are uncommitted changes in your git repository"),
                           HasSubstr("Suggested fix: Commit or stash your local changes, or rerun "
                                     "with '--force' if intentional.")));
  // A completed dry run saves the lockfile, so its absence shows that the check stopped the run
  // before that point.
  EXPECT_FALSE(p->Exists(".velkorin.lock"));

  RunResult forced = p->Run({"translate", "--dry-run", "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
}

TEST_F(TranslateE2E, UntrackedConfigurationAndLockfileDoNotCount) {
  auto p = std::make_unique<TestProject>("go-i18n");
  ASSERT_TRUE(p->InitGit());  // committed without the configuration
  p->WriteConfig(FrameworkCases()[1].config);
  // An untracked neighbour of the lockfile, with a tilde at the end of its name, must be left out
  // of the count as well.
  p->Write(".velkorin.lock~", "");
  p->SetServiceURL(service_.URL());
  RunResult r = p->Run({"translate", "--dry-run"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("uncommitted")));

  // From a subfolder project of a larger repository, its own files are still its own.
  TestProject mono;
  // The repository's root is two folders above the project, so git knows the configuration as
  // apps/web/.velkorin.yml while the run itself starts in apps/web.
  testsupport::CopyTree(testsupport::FixturePath("go-i18n"), mono.Path("apps/web"));
  ASSERT_TRUE(mono.InitGit());
  mono.Write("apps/web/.velkorin.yml",
             "version: 1\nproject_id: \"p\"\nframework: go-i18n\nsource_language: en\n"
             "target_languages: [de]\nsource_paths: [locales/en.json]\n");
  mono.SetServiceURL(service_.URL());
  RunResult nested = mono.Run({"translate", "--dry-run"}, {}, "", "apps/web");
  EXPECT_EQ(nested.exit_code, 0) << nested.out << nested.err;
  EXPECT_TRUE(mono.Exists("apps/web/.velkorin.lock"));
}

TEST_F(TranslateE2E, DirtyTreeAsksOnATerminal) {
  auto p = Project("go-i18n", FrameworkCases()[1].config);
  p->Write("notes.txt", "draft\n");
  testsupport::PtyOptions options;
  options.argv = {testsupport::VelkorinExecutable(), "translate", "--dry-run"};
  options.cwd = p->dir();
  options.env = p->Env();
  // The tests may themselves run in CI. An entry without a value takes the variable out of the
  // child's environment, so that the program sees an interactive user.
  options.env.emplace_back("CI", std::nullopt);
  options.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
  testsupport::PtySession s(options);
  ASSERT_TRUE(s.Started()) << s.StartError();
  // The waits follow the order of the output: first the count of the warning, then the question.
  // The key is sent only once the question is there to receive it.
  ASSERT_TRUE(s.WaitFor("Untracked: 1"));
  ASSERT_TRUE(s.WaitFor("Continue anyway?"));
  s.Send("2");  // Cancel
  // A cancellation by the user ends with status 2, unlike the status 1 of an error.
  EXPECT_EQ(s.ExitStatus(), 2);
  EXPECT_THAT(s.Output(), HasSubstr("Translation cancelled. Commit your changes and try again."));
  EXPECT_FALSE(p->Exists(".velkorin.lock"));
}

// A first run in CI: the committed configuration has no project id yet. The run adds it and
// goes on (its own change is no uncommitted change), the file keeps its mode, and once the
// results are committed the next run sends nothing.
TEST_F(TranslateE2E, FirstCIRunAddsTheProjectIDAndGoesOn) {
  // 0644 is what a new file gets under the common umask 022, so that mode alone would not notice a
  // rewrite that forgets the old one; 0640 does.
  for (const mode_t mode : {mode_t{0644}, mode_t{0640}}) {
    SCOPED_TRACE(mode);
    // Both passes share one service, and without this the first pass's job requests would be added
    // to the count of the second.
    service_.Reset();
    ProjectConfig config = FrameworkCases()[1].config;
    config.project_id = "";
    auto p = std::make_unique<TestProject>("go-i18n");
    p->WriteConfig(config);
    ASSERT_EQ(::chmod(p->Path(".velkorin.yml").c_str(), mode), 0);
    ASSERT_TRUE(p->InitGit());
    p->SetServiceURL(service_.URL());

    RunResult r = p->Run({"translate", "--yes"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("uncommitted")));
    EXPECT_THAT(p->Read(".velkorin.yml"), HasSubstr("project_id: "));
    struct stat st;
    // Fatal, because st holds no usable value when the call fails.
    ASSERT_EQ(::stat(p->Path(".velkorin.yml").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, mode);
    // One job for de and one for fr.
    EXPECT_EQ(JobRequests().size(), 2u);

    // Commits the translations, the lockfile and the project id together, so the second run starts
    // on a clean tree without needing --force.
    ASSERT_EQ(p->Git({"add", "-A"}).exit_code, 0);
    ASSERT_EQ(p->Git({"commit", "-q", "-m", "translations"}).exit_code, 0);
    // Drops the first run's two job requests, so that the empty list at the end speaks for the
    // second run alone.
    service_.ClearRequests();
    RunResult again = p->Run({"translate", "--yes"});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_THAT(again.out, HasSubstr("No strings need translation"));
    EXPECT_THAT(JobRequests(), IsEmpty());
  }
}

// The binary on a terminal, run by a shell that redirects some of its streams.
testsupport::PtyOptions ShellOnATerminal(const TestProject& p, const std::string& command,
                                         bool dumb = false) {
  testsupport::PtyOptions options;
  options.argv = {"/bin/sh", "-c", command};
  options.cwd = p.dir();
  options.env = p.Env();
  options.env.emplace_back("CI", std::nullopt);
  options.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
  // Lets a command name the binary as "$VELKORIN"; the quotes keep a path with spaces in one
  // piece.
  options.env.emplace_back("VELKORIN", testsupport::VelkorinExecutable());
  if (dumb) options.env.emplace_back("TERM", "dumb");
  return options;
}

TEST_F(TranslateE2E, NoApprovalIsGivenWithoutAVisibleQuestion) {
  auto p = Project("go-i18n", FrameworkCases()[1].config);
  // The first command sends the question to a file where nobody sees it; the second shows output
  // on the terminal but reads its input from a pipe. The output file lies outside the project,
  // where it can't become an untracked file that makes the tree dirty.
  for (const std::string command :
       {"\"$VELKORIN\" translate > ../out.txt", "echo n | \"$VELKORIN\" translate"}) {
    SCOPED_TRACE(command);
    testsupport::PtySession s(ShellOnATerminal(*p, command));
    ASSERT_TRUE(s.Started()) << s.StartError();
    s.Send("\r");  // a bare Enter approves nothing
    EXPECT_EQ(s.ExitStatus(), 1);
    EXPECT_THAT(s.Output(), HasSubstr("--yes"));
    EXPECT_THAT(JobRequests(), IsEmpty());
  }
  testsupport::PtySession approved(
      ShellOnATerminal(*p, "\"$VELKORIN\" translate --yes > ../out.txt"));
  ASSERT_TRUE(approved.Started()) << approved.StartError();
  // The exit status comes first, so the redirected output is complete when it is read below.
  EXPECT_EQ(approved.ExitStatus(), 0) << approved.Output();
  EXPECT_EQ(JobRequests().size(), 2u);
  EXPECT_THAT(testsupport::ReadFile(p->Path("../out.txt")),
              HasSubstr("Creating translation jobs...\n"));
}

TEST_F(TranslateE2E, DumbTerminalGetsNoCursorMovement) {
  // The question of a dirty tree, then the scan beside its spinner.
  auto p = Project("go-i18n", FrameworkCases()[1].config);
  // An untracked file makes the tree dirty and so brings up the question.
  p->Write("notes.txt", "draft\n");
  testsupport::PtySession s(ShellOnATerminal(*p, "exec \"$VELKORIN\" translate --dry-run", true));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("Continue anyway?"));
  s.Send("1");
  EXPECT_EQ(s.ExitStatus(), 0) << s.Output();
  EXPECT_THAT(s.Output(), HasSubstr("Dry run complete."));
  // Terminal control sequences begin with the escape byte, so output without that byte can't move
  // the cursor.
  EXPECT_EQ(s.Output().find('\x1b'), std::string::npos) << s.Output();
}

TEST_F(TranslateE2E, ScanOnATerminalRunsBesideTheSpinner) {
  auto p = Project("go-i18n", FrameworkCases()[1].config);
  testsupport::PtyOptions options;
  options.argv = {testsupport::VelkorinExecutable(), "translate", "--dry-run"};
  options.cwd = p->dir();
  options.env = p->Env();
  options.env.emplace_back("CI", std::nullopt);
  options.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
  testsupport::PtySession s(options);
  ASSERT_TRUE(s.Started()) << s.StartError();
  EXPECT_EQ(s.ExitStatus(), 0);
  // The message stays as a line once the spinner has gone.
  EXPECT_THAT(s.Screen(), AllOf(HasSubstr("Scanning project for localizable strings..."),
                                HasSubstr("Dry run complete. No translation jobs were created.")));
  EXPECT_TRUE(p->Exists(".velkorin.lock"));
}

// Ctrl+C while a large project is still being scanned ends the run at once with the
// cancellation status; the scan left running behind it does not disturb the process's exit.
TEST_F(TranslateE2E, CtrlCDuringTheScanCancelsTheRun) {
  auto p = Project("go-i18n", FrameworkCases()[1].config);
  std::string big = "[\n";
  // The size makes the scan last long enough for the key press to arrive while it is running.
  for (int i = 0; i < 200000; ++i) {
    if (i > 0) big += ",\n";
    big += "  {\"id\": \"key_" + std::to_string(i) + "\", \"translation\": \"Text " +
           std::to_string(i) + "\"}";
  }
  big += "\n]\n";
  p->Write("locales/en.json", big);
  // Commits the large file. Left as a change, it would bring up the question about a dirty tree,
  // and Ctrl+C would then answer that instead of interrupting the scan.
  ASSERT_TRUE(p->InitGit());
  testsupport::PtyOptions options;
  options.argv = {testsupport::VelkorinExecutable(), "translate", "--dry-run"};
  options.cwd = p->dir();
  options.env = p->Env();
  options.env.emplace_back("CI", std::nullopt);
  options.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
  testsupport::PtySession s(options);
  ASSERT_TRUE(s.Started()) << s.StartError();
  // Until the terminal is in raw mode, its driver would turn byte 3 into SIGINT; afterwards the
  // program reads it as a key, which is the path tested here.
  ASSERT_TRUE(s.WaitForRawMode());
  s.Send("\x03");
  EXPECT_EQ(s.ExitStatus(), 2) << testsupport::Printable(s.Output());
  EXPECT_THAT(s.Output(), HasSubstr("Scan cancelled"));
  // In a sanitizer build, a report about the scan thread at exit would show up in the output under
  // this word.
  EXPECT_THAT(s.Output(), Not(HasSubstr("Sanitizer")));
}

TEST_F(TranslateE2E, MaxStringsCountsDistinctStrings) {
  auto p = Project("go-i18n", FrameworkCases()[1].config);  // 3 + 6 strings, 6 distinct
  // A count equal to the limit passes. Adding up the languages' counts would give more than 6 and
  // fail here.
  RunResult at_limit = p->Run({"translate", "--dry-run", "--max-strings", "6"});
  EXPECT_EQ(at_limit.exit_code, 0) << at_limit.err;

  // Zero is a real limit that refuses any string, not a way to switch the limit off.
  RunResult zero = p->Run({"translate", "--max-strings", "0"});
  EXPECT_EQ(zero.exit_code, 1);
  EXPECT_THAT(zero.err, HasSubstr("Error: Translation would affect 6 strings, limit is 0\n"
                                  "Suggested fix: Increase --max-strings, remove the limit, or "
                                  "run without --yes to confirm interactively."));
  EXPECT_THAT(zero.out, HasSubstr("String Scan Results"));
  EXPECT_THAT(JobRequests(), IsEmpty());

  // With --json the refusal is a document on standard output, and 6 strings against a limit of 5
  // is the smallest excess.
  RunResult json = p->Run({"translate", "--json", "--max-strings", "5"});
  EXPECT_EQ(json.exit_code, 1);
  auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["status"], "error");
  EXPECT_EQ(doc["error"], "max_strings_exceeded");
  EXPECT_EQ(doc["strings_found"], 6);
  EXPECT_EQ(doc["max_strings"], 5);
}

TEST_F(TranslateE2E, AuthenticationFailsBeforeAnyScan) {
  auto p = Project("go-i18n", FrameworkCases()[1].config);
  service_.FailNext("GET", "/api/v1/account", 401, R"({"error":"Invalid token"})");
  RunResult rejected = p->Run({"translate", "--dry-run"});
  EXPECT_EQ(rejected.exit_code, 1);
  // The reply's own text already says that authentication failed: it is not said twice, and
  // its one advice is the fix line.
  EXPECT_THAT(rejected.err,
              EndsWith("\nError: Authentication failed\n"
                       "Suggested fix: Run 'velkorin login' or check your VELKORIN_AUTH_TOKEN.\n"));
  EXPECT_THAT(rejected.err, Not(HasSubstr("failed: Authentication failed")));
  // The rejected token must end the run before the scan is announced, and the missing lockfile
  // confirms that none was saved.
  EXPECT_THAT(rejected.out, Not(HasSubstr("Scanning")));
  EXPECT_FALSE(p->Exists(".velkorin.lock"));

  p->SetToken(std::nullopt);
  RunResult no_token = p->Run({"translate", "--dry-run"});
  EXPECT_EQ(no_token.exit_code, 1);
  EXPECT_THAT(no_token.err, HasSubstr("Error: Not logged in"));
  EXPECT_THAT(no_token.err, Not(HasSubstr(".:")));
  EXPECT_THAT(no_token.err, EndsWith("\nSuggested fix: Run 'velkorin login' first.\n"));
  // First and last occurrence coincide, so the advice is given once. The check above already
  // ensures that it occurs at all.
  EXPECT_EQ(no_token.err.find("velkorin login"), no_token.err.rfind("velkorin login"));
}

// Chunks at their limits: 400 entries or 80,000 content bytes fit one job; one more does not.
struct ChunkCase {
  std::string name;
  std::vector<size_t> value_sizes;  // one string per size, keys "k0", "k1", ...
  // A multiset ignores the order in which jobs arrive but keeps equal sizes apart, as in {1, 1,
  // 1}.
  std::multiset<size_t> job_sizes;  // entries per created job
};

class TranslateChunks : public TranslateE2E, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(TranslateChunks, JobsStayWithinTheLimits) {
  const ChunkCase& c = GetParam();
  TestProject p;
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  for (size_t i = 0; i < c.value_sizes.size(); ++i) {
    // The key's length counts towards the wanted size: for 40000 and "k0" the value gets 39998
    // bytes. When the size is no larger than the key, as with 3 and "k10", the value still gets
    // one byte, so it is never empty.
    std::string key = "k" + std::to_string(i);
    // The content measure counts key and value bytes; key lengths are subtracted here.
    size_t size = c.value_sizes[i] > key.size() ? c.value_sizes[i] - key.size() : 1;
    messages.push_back({{"id", key}, {"translation", std::string(size, 'x')}});
  }
  p.Write("locales/en.json", messages.dump(2) + "\n");
  // With a single target language, each job is one chunk, so the job sizes show directly how the
  // strings were split.
  p.WriteConfig(
      {.framework = "go-i18n", .target_languages = {"fr"}, .source_paths = {"locales/en.json"}});
  ASSERT_TRUE(p.InitGit());
  p.SetServiceURL(service_.URL());
  // The jobs have been created by the time a confirmation is refused, so the run fails with status
  // 1 without waiting for translations, and the recorded requests are all the test needs.
  service_.RefuseConfirmations();
  RunResult r = p.Run({"translate", "--yes"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  std::multiset<size_t> sizes;
  for (const auto& body : JobRequests()) sizes.insert(RequestEntryCount(body));
  EXPECT_EQ(sizes, c.job_sizes) << r.out;
}

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }
// Each limit is tried exactly and one above: 401 entries split into 400 and 1, and 40000 + 40001
// bytes into two jobs. A string of 100000 bytes is over the limit by itself, yet is still sent, in
// a job of its own; its small neighbours are not joined across it, which gives three jobs.
INSTANTIATE_TEST_SUITE_P(
    Limits, TranslateChunks,
    ::testing::Values(ChunkCase{"entries400", std::vector<size_t>(400, 3), {400}},
                      ChunkCase{"entries401", std::vector<size_t>(401, 4), {400, 1}},
                      ChunkCase{"bytes80000", {40000, 40000}, {2}},
                      ChunkCase{"bytes80001", {40000, 40001}, {1, 1}},
                      ChunkCase{"oversized", {10, 100000, 10}, {1, 1, 1}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkorin
