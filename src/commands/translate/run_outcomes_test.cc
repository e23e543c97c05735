// Whole translate runs whose summary, warnings and exit status say what happened: the strings
// counted as translated are those written into files, a damaged lockfile is named once, a
// configuration given its project id by the run goes on past the git check, and a language
// the service does not translate is called unsupported. Each run that sends something is
// followed by runs that converge: the next one sends what was not written, the last nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/translate.h"
#include "commands/translate/translate_test_support.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kSource[] = "locales/en.json";

// A go-i18n message file of plain strings (id and text each).
std::string MessageFile(const std::vector<std::pair<std::string, std::string>>& messages) {
  std::string text = "[\n";
  for (size_t i = 0; i < messages.size(); ++i) {
    text += "  {\n    \"id\": \"" + messages[i].first + "\",\n    \"translation\": \"" +
            messages[i].second + "\"\n  }" + (i + 1 < messages.size() ? "," : "") + "\n";
  }
  return text + "]\n";
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// What one in-process run gave.
struct RunOutcome {
  int exit_code = 0;
  std::string error;  // the error's text; empty on success
  std::string fix;    // its suggested fix
  std::string out;
  std::string err;  // warnings of the lower layers
};

// Runs `translate` in a go-i18n project (its own files replaced by the test's) against the fake
// service.
class RunOutcomesTest : public ::testing::Test {
 protected:
  RunOutcomesTest() : project_("go-i18n"), chdir_(project_.dir()) {
    for (const auto& [name, value] : project_.Env()) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
    project_.Remove("locales/de.json");
  }

  // `translate --yes` (and --force unless `git_check`), on a pool of `threads`.
  RunOutcome Translate(bool json = false, bool git_check = false, size_t threads = 1) {
    testing::TestRun t(threads);
    t.run.seams.client = testing::ClientsFor(service_, client_err_);
    TranslateOptions options;
    options.yes = true;
    options.force = !git_check;
    options.json = json;
    auto status = RunTranslateCommand(t.run, std::move(options));
    RunOutcome r;
    if (!status) {
      r.exit_code = clierror::ExitCode(status.error());
      r.error = status.error().Text();
      r.fix = clierror::SuggestedFix(status.error());
    }
    r.out = t.out.str();
    r.err = t.err.str();
    return r;
  }

  // The texts sent, per target language, by the runs since the last ClearRequests.
  std::map<std::string, std::set<std::string>> Sent() const {
    std::map<std::string, std::set<std::string>> sent;
    for (const auto& request : service_.RequestsTo("POST", "/api/v1/translate")) {
      const nlohmann::json body = request.JSONBody();
      for (const auto& s : body.value("strings", nlohmann::json::array())) {
        sent[body.value("target_language", "")].insert(s.value("key", ""));
      }
    }
    return sent;
  }

  // Puts the project's files back as `before` holds them; files made since are removed.
  void Restore(const std::map<std::string, std::string>& before) {
    for (const auto& [path, text] : project_.Snapshot()) {
      if (!before.contains(path)) project_.Remove(path);
    }
    for (const auto& [path, text] : before) project_.Write(path, text);
  }

  testsupport::TestProject project_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  testsupport::ScopedChdir chdir_;
  velkorin::testing::FakeService service_;
  std::ostringstream client_err_;
};

// ---- the strings counted are those written ----

struct CountCase {
  std::string name;
  std::vector<std::string> targets;
  /// Target files written before the run (path to text).
  std::map<std::string, std::string> targets_held{};
  velkorin::testing::FakeJobs faults{};
  /// What the human summary and the JSON document must say.
  int64_t translated;
  int64_t failed;
  int exit_code;
  /// Per language, the strings a run without faults must send next.
  std::map<std::string, std::set<std::string>> resent;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class StringsWrittenTest : public RunOutcomesTest,
                           public ::testing::WithParamInterface<CountCase> {};

TEST_P(StringsWrittenTest, SummaryCountsWhatWasWrittenAndTheNextRunsConverge) {
  const CountCase& c = GetParam();
  project_.Write(kSource, MessageFile({{"a", "Apple"}, {"b", "Banana"}, {"c", "Cherry"}}));
  for (const auto& [path, text] : c.targets_held) project_.Write(path, text);
  project_.WriteConfig(
      {.framework = "go-i18n", .target_languages = c.targets, .source_paths = {kSource}});
  const auto before = project_.Snapshot();
  service_.SetJobs(c.faults);

  RunOutcome human = Translate();
  EXPECT_EQ(human.exit_code, c.exit_code) << human.error << "\n" << human.out;
  EXPECT_THAT(human.out, HasSubstr("Strings translated: " + std::to_string(c.translated) + "\n"));
  if (c.failed > 0) {
    EXPECT_THAT(human.out,
                HasSubstr(std::to_string(c.failed) + " string(s) could not be translated."));
  }

  // The same run from the same files, as a script reads it.
  Restore(before);
  RunOutcome json = Translate(/*json=*/true);
  EXPECT_EQ(json.exit_code, c.exit_code) << json.error;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["summary"]["strings_translated"], c.translated) << doc.dump(2);
  EXPECT_EQ(doc["summary"].value("failed_strings_count", int64_t{0}), c.failed) << doc.dump(2);

  // Without the faults the next run sends what was not written, and the one after nothing.
  service_.SetJobs({});
  service_.ClearRequests();
  RunOutcome again = Translate();
  EXPECT_EQ(again.exit_code, 0) << again.error << "\n" << again.out;
  EXPECT_EQ(Sent(), c.resent);
  service_.ClearRequests();
  RunOutcome last = Translate();
  EXPECT_EQ(last.exit_code, 0) << last.error;
  EXPECT_THAT(last.out, HasSubstr("No strings need translation"));
  EXPECT_THAT(Sent(), IsEmpty());
}

std::vector<CountCase> CountCases() {
  return {
      {.name = "all_written",
       .targets = {"de"},
       .translated = 3,
       .failed = 0,
       .exit_code = 0,
       .resent = {}},
      // A string the service leaves out is not translated, and the next run sends it again.
      {.name = "one_left_out",
       .targets = {"de"},
       .faults = {.missing_keys = {"b"}},
       .translated = 2,
       .failed = 1,
       .exit_code = 0,
       .resent = {{"de", {"b"}}}},
      // Every string left out of one language's result: that job is not written; the other
      // language got all three.
      {.name = "one_language_failed",
       .targets = {"de", "fr"},
       .targets_held = {{"locales/de.json", MessageFile({{"a", "Apfel"}, {"b", "Banane"}})}},
       .faults = {.fail_languages = {"fr"}},
       .translated = 1,
       .failed = 0,
       .exit_code = 1,
       .resent = {{"fr", {"a", "b", "c"}}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Runs, StringsWrittenTest, ::testing::ValuesIn(CountCases()),
                         [](const ::testing::TestParamInfo<CountCase>& info) {
                           return info.param.name;
                         });

// ---- a damaged lockfile hash ----

struct DamageCase {
  std::string name;
  size_t threads;
  /// Whether a result of an earlier run waits, so that its step reads the lockfile as well.
  bool earlier_results;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedLockfileTest : public RunOutcomesTest,
                            public ::testing::WithParamInterface<DamageCase> {};

// However many steps of a run read the lockfile, and on however many threads, one warning names
// it; the string whose hash was cut short counts as not recorded, its translation is kept, and
// the lockfile is repaired, so the next run sends nothing.
TEST_P(DamagedLockfileTest, OneWarningNamesTheLockfileAndTheRunGoesOn) {
  const DamageCase& c = GetParam();
  project_.Write(kSource, MessageFile({{"a", "Apple"}, {"b", "Banana"}}));
  project_.WriteConfig(
      {.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {kSource}});
  ASSERT_EQ(Translate().error, "");
  const std::string target = project_.Read("locales/de.json");

  std::string lock = project_.Read(".velkorin.lock");
  const size_t hash = lock.find("source_hash: ");
  ASSERT_NE(hash, std::string::npos) << lock;
  lock.erase(hash + 13 + 20, 44);  // 20 of its 64 digits left
  project_.Write(".velkorin.lock", lock);
  if (c.earlier_results) {
    service_.AddPendingJob(
        {"de", nlohmann::json{{"framework", "go-i18n"},
                              {"source_language", "en"},
                              {"target_language", "de"},
                              {"strings", {{{"key", "b"}, {"value", "Banana"}}}}}});
  }
  service_.ClearRequests();

  RunOutcome r = Translate(/*json=*/false, /*git_check=*/false, c.threads);
  EXPECT_EQ(r.exit_code, 0) << r.error << "\n" << r.out;
  EXPECT_EQ(Count(r.err, "Warning: "), 1u) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Warning: 1 entries of .velkorin.lock have a damaged source hash; "
                               "they are treated as not recorded and their translations are "
                               "kept.\n"));
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_EQ(project_.Read("locales/de.json"), target);
  EXPECT_THAT(project_.Read(".velkorin.lock"), Not(HasSubstr(lock.substr(hash, 13 + 21))));

  RunOutcome again = Translate();
  EXPECT_EQ(again.exit_code, 0) << again.error;
  EXPECT_THAT(again.out, HasSubstr("No strings need translation"));
  EXPECT_THAT(again.err, Not(HasSubstr("damaged")));
  EXPECT_THAT(Sent(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Runs, DamagedLockfileTest,
                         ::testing::Values(DamageCase{"one_thread", 1, false},
                                           DamageCase{"side_by_side", 4, false},
                                           DamageCase{"with_earlier_results", 1, true}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return info.param.name;
                         });

// ---- a configuration without a project id, in a git repository ----

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

struct ProjectIDCase {
  std::string name;
  /// What the user changed after the last commit (nothing: a first CI run).
  std::function<void(testsupport::TestProject&)> change;
  /// The paths the git check must list; empty when the run goes on.
  std::vector<std::string> listed;
};

void PrintTo(const ProjectIDCase& c, std::ostream* os) { *os << c.name; }

class ProjectIDRunTest : public RunOutcomesTest,
                         public ::testing::WithParamInterface<ProjectIDCase> {};

// The id the run adds to a committed configuration is no reason to stop at the git check; any
// change of the user's still is, the configuration's own included. The id is written either way
// and the configuration keeps its mode.
TEST_P(ProjectIDRunTest, TheRunsOwnIdIsNoUncommittedChange) {
  const ProjectIDCase& c = GetParam();
  project_.Write(kSource, MessageFile({{"a", "Apple"}}));
  project_.WriteConfig({.framework = "go-i18n",
                        .target_languages = {"de"},
                        .source_paths = {kSource},
                        .project_id = ""});
  ASSERT_EQ(::chmod(".velkorin.yml", 0664), 0);
  ASSERT_TRUE(project_.InitGit());
  if (c.change) c.change(project_);

  RunOutcome r = Translate(/*json=*/false, /*git_check=*/true);
  EXPECT_THAT(project_.Read(".velkorin.yml"), HasSubstr("project_id: "));
  EXPECT_EQ(ModeOf(".velkorin.yml"), 0664u);
  if (!c.listed.empty()) {
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_THAT(r.error, HasSubstr("uncommitted changes"));
    for (const std::string& path : {std::string(".velkorin.yml"), std::string("go.mod")}) {
      const bool listed = std::find(c.listed.begin(), c.listed.end(), path) != c.listed.end();
      EXPECT_EQ(r.out.find("    " + path + "\n") != std::string::npos, listed) << path << r.out;
    }
    EXPECT_THAT(Sent(), IsEmpty());
    return;
  }
  EXPECT_EQ(r.exit_code, 0) << r.error << "\n" << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("uncommitted")));
  EXPECT_EQ(Sent(), (std::map<std::string, std::set<std::string>>{{"de", {"a"}}}));

  ASSERT_EQ(project_.Git({"add", "-A"}).exit_code, 0);
  ASSERT_EQ(project_.Git({"commit", "-q", "-m", "translations"}).exit_code, 0);
  service_.ClearRequests();
  RunOutcome again = Translate(/*json=*/false, /*git_check=*/true);
  EXPECT_EQ(again.exit_code, 0) << again.error << "\n" << again.out;
  EXPECT_THAT(again.out, HasSubstr("No strings need translation"));
  EXPECT_THAT(Sent(), IsEmpty());
}

std::vector<ProjectIDCase> ProjectIDCases() {
  auto edit_config = [](testsupport::TestProject& p) {
    p.Write(".velkorin.yml", p.Read(".velkorin.yml") + "tone: formal\n");
  };
  return {
      {"first_run", nullptr, {}},
      {"other_change",
       [](testsupport::TestProject& p) { p.Write("go.mod", p.Read("go.mod") + "\n"); },
       {"go.mod"}},
      {"config_edited", edit_config, {".velkorin.yml"}},
      {"config_edit_staged",
       [edit_config](testsupport::TestProject& p) {
         edit_config(p);
         EXPECT_EQ(p.Git({"add", ".velkorin.yml"}).exit_code, 0);
       },
       {".velkorin.yml"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Runs, ProjectIDRunTest, ::testing::ValuesIn(ProjectIDCases()),
                         [](const ::testing::TestParamInfo<ProjectIDCase>& info) {
                           return info.param.name;
                         });

// ---- a language the service does not translate ----

// ---- what the service gets wrong ----

// A service that gives two languages' jobs one id: neither job can be told from the other, so
// neither is confirmed, nothing is written or recorded, and the next run sends exactly the
// strings again, for both languages.
TEST_F(RunOutcomesTest, OneJobIdForTwoLanguagesConfirmsNeither) {
  project_.Write(kSource, MessageFile({{"a", "Apple"}, {"b", "Banana"}}));
  project_.WriteConfig(
      {.framework = "go-i18n", .target_languages = {"de", "fr"}, .source_paths = {kSource}});
  const auto before = project_.Snapshot();
  velkorin::testing::FakeRule same_id;
  same_id.method = "POST";
  same_id.path = "/api/v1/translate";
  same_id.status = 201;
  same_id.body = R"({"job_id": "job-7", "string_count": 2, "cost": {"total_cost_cents": 1}})";
  same_id.times = 2;
  service_.AddRule(same_id);

  RunOutcome r = Translate();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.error, "Failed to create translation jobs for all languages");
  EXPECT_THAT(r.out, HasSubstr("  fr: Failed to create job: the service gave this job the id of "
                               "the de job\n"));
  EXPECT_THAT(r.out, HasSubstr("  de: Failed to create job: the service gave this job's id to "
                               "the fr job as well\n"));
  EXPECT_THAT(service_.RequestsTo("POST", "/api/v1/translate/job-7/confirm"), IsEmpty());
  auto after = project_.Snapshot();
  after.erase(".velkorin.lock");
  EXPECT_EQ(after, before);

  service_.ClearRequests();
  r = Translate();
  ASSERT_EQ(r.exit_code, 0) << r.error << r.out;
  EXPECT_EQ(Sent(),
            (std::map<std::string, std::set<std::string>>{{"de", {"a", "b"}}, {"fr", {"a", "b"}}}));
  service_.ClearRequests();
  r = Translate();
  ASSERT_EQ(r.exit_code, 0) << r.error;
  EXPECT_THAT(Sent(), IsEmpty());
}

// A source string whose translation could not come back in one reply is refused before any
// job, on --dry-run too, naming its file and key; the others are not sent either.
TEST_F(RunOutcomesTest, AStringTooLargeForItsReplyIsRefusedBeforeAnyJob) {
  project_.Write(kSource, MessageFile({{"a", "Apple"}, {"huge", std::string(3 << 20, 'x')}}));
  project_.WriteConfig(
      {.framework = "go-i18n", .target_languages = {"de"}, .source_paths = {kSource}});
  RunOutcome r = Translate();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.error, HasSubstr("Nothing was sent: 1 source string(s) are too large to be "
                                 "translated in one reply (at most 2621440 bytes each):\n"
                                 "  locales/en.json: huge (3145732 bytes)"));
  EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(RunOutcomesTest, ALanguageTheServiceDoesNotTranslateIsCalledUnsupported) {
  struct Case {
    std::string source;
    std::string target;
    std::string message;
    std::string fix;
  };
  const std::string replace_it =
      "Replace it in .velkorin.yml with a supported language code such as 'es', 'fr' or "
      "'pt-BR', or remove it.";
  const Case cases[] = {
      {"en", "yi",
       "Unsupported target language 'yi': the translation service does not translate this "
       "language",
       replace_it},
      // Android's old code of Yiddish, as a values-ji folder names it.
      {"en", "ji",
       "Unsupported target language 'ji': the translation service does not translate this "
       "language",
       replace_it},
      {"yi", "de",
       "Unsupported source language 'yi': the translation service does not translate this "
       "language",
       replace_it},
      {"en", "d3", "Invalid target language 'd3' (expected format: 'en' or 'en-US')",
       "Use a valid language code such as 'es', 'fr', or 'pt-BR'."},
  };
  project_.Write(kSource, MessageFile({{"a", "Apple"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    project_.WriteConfig({.framework = "go-i18n",
                          .source_language = c.source,
                          .target_languages = {"fr", c.target},
                          .source_paths = {kSource}});
    RunOutcome r = Translate();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.error, "Failed to load configuration: Invalid configuration: " + c.message);
    EXPECT_EQ(r.fix, c.fix);
    EXPECT_THAT(Sent(), IsEmpty());
  }
}

}  // namespace
}  // namespace velkorin::commands
