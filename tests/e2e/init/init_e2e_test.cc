// `init` as a user meets it: the built binary without a terminal (it ends at once, saying it needs
// one) and on a pseudo-terminal, where Ctrl+C at any of its questions ends it with exit status 2
// before anything is written, also over an existing .velkorin.yml chosen for overwriting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/common/files.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/project/project.h"
#include "tests/support/pty/pty_session.h"

namespace velkorin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::PtyOptions;
using testsupport::PtySession;
using testsupport::TestProject;

constexpr char kNeedsTerminal[] =
    "Error: velkorin init needs an interactive terminal to ask its questions.\n"
    "Suggested fix: Run it in a terminal, or write .velkorin.yml by hand as the README shows.\n";

class InitE2E : public ::testing::Test {
 protected:
  InitE2E() : project_("android") { project_.SetServiceURL(service_.URL()); }

  // The binary with `argv` (a shell line when `shell`) on a terminal in the project, CI unset
  // unless `ci` is given.
  PtyOptions OnATerminal(std::vector<std::string> argv, std::optional<std::string> ci = {}) {
    PtyOptions options;
    options.argv = std::move(argv);
    options.cwd = project_.dir();
    options.env = project_.Env();
    options.env.emplace_back("CI", ci);
    options.env.emplace_back("GITHUB_ACTIONS", std::nullopt);
    options.cols = 120;
    return options;
  }

  testing::FakeService service_;
  TestProject project_;
};

TEST_F(InitE2E, WithoutATerminalItEndsAtOnceSayingItNeedsOneAndWritesNothing) {
  const auto before = project_.Snapshot();
  for (std::optional<std::string> ci :
       {std::optional<std::string>("true"), std::optional<std::string>()}) {
    SCOPED_TRACE(ci ? "CI=" + *ci : "CI unset");
    // Eleven Enters: none of them may answer anything.
    testsupport::RunResult r = project_.Run({"init"}, {{"CI", ci}}, std::string(11, '\n'));
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(r.err, kNeedsTerminal);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, Not(HasSubstr("Cancelled")));
  }
  EXPECT_EQ(project_.Snapshot(), before);
  EXPECT_TRUE(service_.Requests().empty());
}

// On a terminal whose output goes to a file, or under CI, no question would be seen.
TEST_F(InitE2E, OnATerminalWithOutputRedirectedOrInCIItAsksNothing) {
  testsupport::TempDir elsewhere;
  const std::string out = elsewhere.path() + "/out.txt";
  const auto before = project_.Snapshot();
  struct Case {
    const char* name;
    PtyOptions options;
  } cases[] = {
      {"init > out.txt",
       OnATerminal({"/bin/sh", "-c",
                    "exec '" + testsupport::VelkorinExecutable() + "' init > '" + out + "'"})},
      {"CI=true", OnATerminal({testsupport::VelkorinExecutable(), "init"}, "true")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession s(c.options);
    ASSERT_TRUE(s.Started()) << s.StartError();
    EXPECT_EQ(s.ExitStatus(), 2) << testsupport::Printable(s.Output());
    EXPECT_THAT(s.Output(), HasSubstr("velkorin init needs an interactive terminal"));
    EXPECT_EQ(testsupport::SettingsString(s.Settings()),
              testsupport::SettingsString(s.InitialSettings()));
  }
  EXPECT_EQ(testsupport::ReadFile(out), "");
  EXPECT_EQ(project_.Snapshot(), before);
}

// One question of the wizard: what shows when it is asked, and the keys that answer it.
struct Question {
  const char* shows;
  const char* answer;
};

// Every question of `init` in the Android fixture, in order, each answered with its default.
const std::vector<Question> kQuestions = {
    {"1. Yes, use this framework", "1"},
    {"Source language (en): ", "\r"},
    {"Target languages, comma-separated (fr): ", "\r"},
    {"Select translation resource paths:", "\r"},
    {"Additional source paths", "\r"},
    {"Terms to never translate", "\r"},
    {"Select translation tone:", "1"},
    {"Select politeness level:", "1"},
    {"Select app domain:", "1"},
    {"Select target audience:", "1"},
};

TEST_F(InitE2E, CtrlCAtEachQuestionEndsWithTwoAndWritesNothing) {
  for (bool existing : {false, true}) {
    std::vector<Question> questions;
    if (existing) {
      project_.WriteConfig({.framework = "android",
                            .target_languages = {"de", "es"},
                            .source_paths = {"app/src/main/res/values/strings.xml"}});
      questions.push_back({"Configuration file .velkorin.yml already exists.", "1"});  // Overwrite
    }
    questions.insert(questions.end(), kQuestions.begin(), kQuestions.end());
    const auto before = project_.Snapshot();
    for (size_t stop = 0; stop < questions.size(); ++stop) {
      SCOPED_TRACE(::testing::Message() << (existing ? "over a file: " : "fresh: ") << "Ctrl+C at "
                                        << questions[stop].shows);
      PtySession s(OnATerminal({testsupport::VelkorinExecutable(), "init"}));
      ASSERT_TRUE(s.Started()) << s.StartError();
      for (size_t i = 0; i < stop; ++i) {
        ASSERT_TRUE(s.WaitFor(questions[i].shows));
        s.Send(questions[i].answer);
      }
      ASSERT_TRUE(s.WaitFor(questions[stop].shows));
      s.Send("\x03");
      EXPECT_EQ(s.ExitStatus(), 2) << testsupport::Printable(s.Output());
      EXPECT_THAT(s.Output(), HasSubstr("Cancelled: Initialization cancelled."));
      EXPECT_EQ(project_.Snapshot(), before);
      EXPECT_EQ(testsupport::SettingsString(s.Settings()),
                testsupport::SettingsString(s.InitialSettings()));
    }
  }
  // No run got as far as the onboarding report.
  EXPECT_TRUE(service_.Requests().empty());

  // The same answers to the end save the file: the script above reached every question.
  PtySession s(OnATerminal({testsupport::VelkorinExecutable(), "init"}));
  ASSERT_TRUE(s.Started()) << s.StartError();
  ASSERT_TRUE(s.WaitFor("Configuration file .velkorin.yml already exists."));
  s.Send("1");
  for (const Question& q : kQuestions) {
    ASSERT_TRUE(s.WaitFor(q.shows));
    s.Send(q.answer);
  }
  EXPECT_EQ(s.ExitStatus(), 0) << testsupport::Printable(s.Output());
  EXPECT_THAT(project_.Read(".velkorin.yml"), HasSubstr("target_languages:\n    - fr\n"));
}

}  // namespace
}  // namespace velkorin
