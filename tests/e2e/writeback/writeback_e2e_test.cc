// `velkorin translate` from approval to the failure report, run as a user runs it: the built
// binary in a temporary copy of the go-i18n fixture, against the in-process fake service.
// Every run that reaches the wait polls once after five seconds (the program's own interval), so
// the fault scenarios that need no terminal run in process on a fake clock (commands_test:
// TranslateFaultTest, EveryWriteFailsTest); here stays what only the binary shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"
#include "tests/support/pty/pty_session.h"

namespace velkorin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RunResult;
using testsupport::TestProject;

class WritebackE2E : public ::testing::Test {
 protected:
  void SetUp() override { Configure({"locales/en.json"}); }

  void Configure(std::vector<std::string> source_paths) {
    project_.WriteConfig({.framework = "go-i18n",
                          .target_languages = {"de", "fr"},
                          .source_paths = std::move(source_paths)});
    ASSERT_TRUE(project_.InitGit());
    project_.SetServiceURL(service_.URL());
  }

  RunResult Translate() const { return project_.Run({"translate", "--yes", "--force"}); }

  // The binary on a pseudo-terminal, with the environment of an interactive user.
  std::unique_ptr<testsupport::PtySession> Interactive(std::vector<std::string> args) const {
    testsupport::PtyOptions options;
    options.argv = {testsupport::VelkorinExecutable()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = project_.Env();
    options.env.emplace_back("CI", std::nullopt);
    options.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
    options.cwd = project_.dir();
    options.cols = 120;
    return std::make_unique<testsupport::PtySession>(std::move(options));
  }

  std::map<std::string, std::string> StatusByLanguage() const {
    std::map<std::string, std::string> out;
    for (const auto& job : service_.Jobs()) out[job.target_language] = job.status;
    return out;
  }

  // The project's files other than the lockfile, which the scan saves before any job exists.
  std::map<std::string, std::string> ProjectFiles() const {
    auto files = project_.Snapshot();
    files.erase(".velkorin.lock");
    return files;
  }

  testing::FakeService service_;
  TestProject project_{"go-i18n"};
};

TEST_F(WritebackE2E, RefusedOrDismissedApprovalCancelsEveryJob) {
  struct Case {
    const char* keys;
    const char* message;
  } cases[] = {
      {"2", "Cancelled: Translation cancelled. All pending jobs have been removed."},
      {"\x1b", "Cancelled: Translation cancelled."},
  };
  const auto before = ProjectFiles();
  for (const Case& c : cases) {
    service_.Reset();
    auto session = Interactive({"translate", "--force"});
    ASSERT_TRUE(session->Started()) << session->StartError();
    ASSERT_TRUE(session->WaitFor("Proceed with translation?"));
    ASSERT_TRUE(session->WaitForRawMode());
    session->Send(c.keys);
    EXPECT_EQ(session->ExitStatus(), 2);
    EXPECT_THAT(session->Output(), HasSubstr("Cancelling translation jobs..."));
    EXPECT_THAT(session->Output(), HasSubstr(c.message));
    EXPECT_THAT(session->Output(),
                HasSubstr("Suggested fix: Re-run the command when you're ready to continue."));
    EXPECT_EQ(StatusByLanguage(),
              (std::map<std::string, std::string>{{"de", "cancelled"}, {"fr", "cancelled"}}));
    EXPECT_TRUE(service_.RequestsTo("POST", "/api/v1/translate/job-1/confirm").empty());
  }
  EXPECT_EQ(ProjectFiles(), before);
}

TEST_F(WritebackE2E, JobFailingOnTheServiceIsReportedAndTheOthersWritten) {
  // On a terminal: the settled jobs' lines are printed above the spinner as they settle.
  testing::FakeJobs jobs;
  jobs.fail_languages = {"fr"};
  service_.SetJobs(jobs);
  auto session = Interactive({"translate", "--yes", "--force"});
  ASSERT_TRUE(session->Started()) << session->StartError();
  EXPECT_EQ(session->ExitStatus(), 1);
  const std::string& out = session->Output();
  EXPECT_THAT(out, HasSubstr("  de: translation completed"));
  EXPECT_THAT(out, HasSubstr("  fr: translation failed: translation failed"));
  EXPECT_THAT(out, HasSubstr("1 translation(s) completed, 1 failed."));
  EXPECT_THAT(out, HasSubstr("  de: 1 file(s) updated"));
  EXPECT_THAT(out, HasSubstr("Error: 1 translation job(s) were not written: fr"));
  EXPECT_THAT(project_.Read("locales/de.json"), HasSubstr("[de] Goodbye"));
  EXPECT_FALSE(project_.Exists("locales/fr.json"));
}

TEST_F(WritebackE2E, CtrlCWhileWaitingCancelsTheRun) {
  testing::FakeJobs jobs;
  jobs.processing_polls = 1000000;
  service_.SetJobs(jobs);
  const auto before = ProjectFiles();
  auto session = Interactive({"translate", "--yes", "--force"});
  ASSERT_TRUE(session->Started()) << session->StartError();
  ASSERT_TRUE(session->WaitFor("Translating 2 language(s)..."));
  ASSERT_TRUE(session->WaitForRawMode());
  session->Send("\x03");
  EXPECT_EQ(session->ExitStatus(), 2);
  EXPECT_THAT(session->Output(),
              HasSubstr("Cancelled: Stopped waiting. The confirmed translation jobs go on, and "
                        "their results are offered at the next run of 'velkorin translate'."));
  // The spinner's line is taken off the screen.
  EXPECT_THAT(session->Screen(), Not(HasSubstr("Translating 2 language(s)...")));
  EXPECT_THAT(session->Output(),
              HasSubstr("Suggested fix: Re-run the command when you're ready to continue."));
  // The jobs go on on the service; their results are offered at the start of the next run.
  EXPECT_EQ(StatusByLanguage(),
            (std::map<std::string, std::string>{{"de", "processing"}, {"fr", "processing"}}));
  EXPECT_EQ(ProjectFiles(), before);
}

// Every fixture project: the translations land in the right target files in the framework's
// format (the next scan reads them back and finds nothing to send), source files stay as they
// were, and an existing target keeps every line it had except those the update rewrote.
struct FixtureCase {
  const char* fixture;
  testsupport::ProjectConfig config;
  /// Per target language, the plural forms a result holds (those the language needs).
  std::map<std::string, std::vector<std::string>> plural_forms = {};
  /// Beginnings of lines of an existing target that the update may rewrite.
  std::vector<std::string> rewritten = {};

  friend void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.fixture; }
};

class WritebackPerFramework : public ::testing::TestWithParam<FixtureCase> {};

// The first line of `before` that does not appear in `after` in the same order, leaving out
// lines that begin with one of `rewritten`; a JSON line may have gained the comma that
// separates it from a member inserted after it. None when every line is kept.
std::optional<std::string> FirstLostLine(const std::string& before, const std::string& after,
                                         const std::vector<std::string>& rewritten) {
  auto strip = [](std::string line) {
    if (line.ends_with("\r")) line.pop_back();
    if (line.ends_with(",")) line.pop_back();
    return line;
  };
  std::istringstream old_lines(before), new_lines(after);
  std::string want, got;
  while (std::getline(old_lines, want)) {
    if (std::any_of(rewritten.begin(), rewritten.end(),
                    [&](const std::string& prefix) { return want.starts_with(prefix); })) {
      continue;
    }
    bool found = false;
    while (std::getline(new_lines, got)) {
      if (strip(got) == strip(want)) {
        found = true;
        break;
      }
    }
    if (!found) return want;
  }
  return std::nullopt;
}

TEST_P(WritebackPerFramework, WritesTheTranslationsAndASecondRunFindsNothing) {
  const FixtureCase& c = GetParam();
  testing::FakeService service;
  testing::FakeJobs jobs;
  jobs.plural_forms = c.plural_forms;
  service.SetJobs(jobs);
  TestProject project(c.fixture);
  project.WriteConfig(c.config);
  ASSERT_TRUE(project.InitGit());
  project.SetServiceURL(service.URL());
  const auto before = project.Snapshot();

  RunResult r = project.Run({"translate", "--yes", "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Translation complete! Wrote 2 language(s), "));

  const auto after = project.Snapshot();
  std::set<std::string> changed;
  for (const auto& [path, content] : after) {
    auto old = before.find(path);
    if (old == before.end() || old->second != content) changed.insert(path);
  }
  changed.erase(".velkorin.lock");
  ASSERT_FALSE(changed.empty());
  for (const std::string& path : changed) {
    EXPECT_THAT(r.out, HasSubstr("\n  " + path + "\n")) << path << " is not in the summary";
    const std::string language = c.config.target_languages[0];
    const std::string& content = after.at(path);
    EXPECT_TRUE(content.find("[" + c.config.target_languages[0] + "] ") != std::string::npos ||
                content.find("[" + c.config.target_languages[1] + "] ") != std::string::npos)
        << path;
    auto old = before.find(path);
    if (old != before.end()) {
      EXPECT_EQ(FirstLostLine(old->second, content, c.rewritten), std::nullopt) << path << "\n"
                                                                                << content;
    }
  }
  for (const std::string& source : c.config.source_paths) {
    EXPECT_EQ(after.at(source), before.at(source)) << source;
  }

  RunResult again = project.Run({"translate", "--yes", "--force"});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_THAT(again.out,
              HasSubstr("No strings need translation. All translations are up to date."));
  EXPECT_EQ(service.RequestsTo("POST", "/api/v1/translate").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, WritebackPerFramework,
    ::testing::Values(FixtureCase{"android",
                                  {.framework = "android",
                                   .target_languages = {"de", "fr"},
                                   .source_paths = {"app/src/main/res/values/strings.xml"}},
                                  {},
                                  // The root element declares the namespace of the placeholders.
                                  {"<resources "}},
                      FixtureCase{"go-i18n",
                                  {.framework = "go-i18n",
                                   .target_languages = {"de", "fr"},
                                   .source_paths = {"locales/en.json"}}},
                      FixtureCase{"react",
                                  {.framework = "react",
                                   .target_languages = {"de", "fr"},
                                   .source_paths = {"public/locales/en/translation.json"}}},
                      FixtureCase{"react-native",
                                  {.framework = "react-native",
                                   .target_languages = {"de", "fr"},
                                   .source_paths = {"src/locales/en.json"}}},
                      FixtureCase{"flutter",
                                  {.framework = "flutter",
                                   .target_languages = {"de", "fr"},
                                   .source_paths = {"lib/l10n/app_en.arb"}}},
                      FixtureCase{
                          "phoenix",
                          {.framework = "phoenix",
                           .target_languages = {"de", "ru"},
                           .source_paths = {"priv/gettext/default.pot", "priv/gettext/errors.pot"}},
                          // A plural group sent whole is rewritten; a translated entry
                          // loses its fuzzy flag and the previous msgid that went with it.
                          {{"ru", {"one", "few", "many"}}},
                          {"msgstr", "#,", "#|"}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
      std::string name = info.param.fixture;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace velkorin
