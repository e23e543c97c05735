/*
 * Drives the git check with a scripted git and a scripted prompt, so no test here depends on a
 * real repository's state or a terminal. The fixture's fields are the script: a test sets
 * `status`, `prefix`, `answer` or an error, calls CheckGitSafety or ConfigUnchangedInGit, then
 * reads what was recorded in `calls`, `prompt_title` and `out`. Those records last for the whole
 * test, so a test that checks several runs in a row clears what it looks at again. The tests of
 * the run's own change follow the order of a real run: ConfigUnchangedInGit first, then its path
 * goes into `run_own_changes`, then CheckGitSafety.
 */
#include "commands/translate/git.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/translate/translate_test_support.h"
#include "git/git.h"
#include "platform/strings.h"
#include "tests/support/common/files.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// git's NUL-separated porcelain listing of `entries`.
std::string Porcelain(std::initializer_list<std::string_view> entries) {
  std::string out;
  for (std::string_view e : entries) {
    out += e;
    // Added as a char: a "\0" literal would be read as an empty C string and add nothing. The last
    // entry gets its NUL too, so listings can be joined with +=.
    out += '\0';
  }
  return out;
}

// A working directory inside a (fake) repository, git's answers scripted, the prompt recorded.
class GitSafetyTest : public ::testing::Test {
 protected:
  // dir_ is declared before chdir_, so the folder exists when it is entered, and chdir_ is
  // destroyed first.
  GitSafetyTest()
      : chdir_(dir_.path()), prompts_([this] {
          // The lambdas hold `this` and read the fields when they are called, so a test can change
          // the answers after construction and between two checks.
          Prompts p;
          p.interactive = [this] { return interactive; };
          p.single_select = [this](std::vector<ui::SingleSelectItem> items,
                                   SingleSelectSettings settings)
              -> clierror::Result<ui::PromptResult<std::string>> {
            prompt_title = settings.title;
            // Items pile up over prompts and are not cleared here, so an exact match of
            // prompt_items holds only after a test's first prompt.
            for (const auto& item : items) prompt_items.push_back(item.label + "=" + item.value);
            if (prompt_error) return clierror::Fail(*prompt_error);
            return answer;
          };
          return p;
        }()) {
    testing::ApplyPrompts(run_.prompts, prompts_);
    run_.seams.git.output =
        [this](const std::vector<std::string>& args) -> clierror::Result<std::string> {
      calls.push_back(args);
      // Answered before status_error is looked at: a scripted failure hits the status call, not
      // the prefix lookup. The paths asked for are not applied to `status`; the test must script a
      // listing that fits them.
      if (args[0] == "rev-parse") return prefix;
      if (status_error) return clierror::Fail(*status_error);
      return status;
    };
    std::filesystem::create_directory(dir_.path() + "/.git");
  }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir chdir_;
  // What git prints for --show-prefix in the top folder: an empty path and a newline.
  std::string prefix = "\n";
  std::string status;
  std::optional<clierror::Error> status_error;
  std::vector<std::vector<std::string>> calls;
  std::string prompt_title;
  std::vector<std::string> prompt_items;
  std::optional<clierror::Error> prompt_error;
  // The value of the chosen item, then whether the prompt was left with Esc.
  ui::PromptResult<std::string> answer{"continue", false};
  bool interactive = true;
  Prompts prompts_;
  testing::TestRun t_;
  // The references bind to members of t_, which must therefore be declared above them.
  RunContext& run_ = t_.run;
  std::ostringstream& out = t_.out;
  std::ostringstream& err = t_.err;
};

TEST_F(GitSafetyTest, ForceAndNoRepositoryAskNothing) {
  // A listing that would stop the run if it were read, so passing shows that --force is decided
  // before git is asked.
  status = Porcelain({" M app.js"});
  TranslateOptions force;
  force.force = true;
  EXPECT_TRUE(CheckGitSafety(run_, force));
  EXPECT_THAT(calls, IsEmpty());

  testsupport::TempDir elsewhere;
  testsupport::ScopedChdir outside(elsewhere.path());
  if (!git::IsRepository()) {  // the temporary folder may itself lie inside a repository
    EXPECT_TRUE(CheckGitSafety(run_, {}));
    EXPECT_THAT(calls, IsEmpty());
  }
  EXPECT_EQ(out.str(), "");
}

TEST_F(GitSafetyTest, OwnFilesUntrackedAreNoChange) {
  status = Porcelain({"?? .velkorin.yml", "?? .velkorin.lock", "?? .velkorin.lock~"});
  EXPECT_TRUE(CheckGitSafety(run_, {}));
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(prompt_title, IsEmpty());
}

TEST_F(GitSafetyTest, TrackedLockfileChangeStopsAtThePrompt) {
  status = Porcelain({" M .velkorin.lock", "?? new.txt", "MM src/a.js"});
  EXPECT_TRUE(CheckGitSafety(run_, {}));
  EXPECT_EQ(out.str(),
            "\nWarning: You have uncommitted changes in your git repository.\n"
            "  Staged: 1, Unstaged: 2, Untracked: 1\n"
            "    .velkorin.lock\n"
            "    new.txt\n"
            "    src/a.js\n\n"
            "It's recommended to commit your changes before running translations,\n"
            "so you can easily review and revert the translation changes if needed.\n"
            "Run with --force to skip this check.\n\n");
  EXPECT_EQ(prompt_title, "Continue anyway?");
  EXPECT_THAT(prompt_items, ElementsAre("Continue anyway=continue", "Cancel=cancel"));

  TranslateOptions yes;
  yes.yes = true;  // --yes does not skip the check
  answer = {"cancel", false};
  auto cancelled = CheckGitSafety(run_, yes);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Text(), "Translation cancelled. Commit your changes and try again.");
  EXPECT_EQ(clierror::ExitCode(cancelled.error()), 2);
  EXPECT_EQ(clierror::SuggestedFix(cancelled.error()),
            "Re-run the command when you're ready to continue.");

  // The value is empty, so the flag alone must lead to the cancellation error.
  answer = {"", true};  // Esc
  EXPECT_TRUE(clierror::IsCancelled(CheckGitSafety(run_, {}).error()));

  // Set while the answer still says Esc: the prompt's failure comes first and keeps its own text,
  // without a prefix.
  prompt_error = clierror::Plain("no terminal");
  EXPECT_EQ(CheckGitSafety(run_, {}).error().Text(), "no terminal");
}

TEST_F(GitSafetyTest, WithoutATerminalADirtyTreeFails) {
  // The scripted answer is still "continue", so a failure here means the prompt was not consulted.
  interactive = false;
  status = Porcelain({" M app.js"});
  auto failed = CheckGitSafety(run_, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(clierror::ExitCode(failed.error()), 1);
  EXPECT_FALSE(clierror::IsCancelled(failed.error()));
  EXPECT_THAT(failed.error().Text(), HasSubstr("uncommitted changes"));
  EXPECT_EQ(clierror::SuggestedFix(failed.error()),
            "Commit or stash your local changes, or rerun with '--force' if intentional.");
  EXPECT_THAT(out.str(), HasSubstr("Warning: You have uncommitted changes"));
  EXPECT_THAT(prompt_title, IsEmpty());
}

TEST_F(GitSafetyTest, UntrackedOtherFilesCount) {
  status = Porcelain({"?? a.txt", "?? b.txt", "?? .velkorin.yml"});
  answer = {"continue", false};
  EXPECT_TRUE(CheckGitSafety(run_, {}));
  EXPECT_THAT(out.str(), HasSubstr("  Staged: 0, Unstaged: 0, Untracked: 2\n"));
}

TEST_F(GitSafetyTest, TheWarningNamesUpToTenFiles) {
  std::vector<std::string> lines;
  // Twelve files against a limit of ten names leave "2 more". The lockfile added below would make
  // it 3 if it were dropped only after counting.
  for (int i = 1; i <= 12; ++i) lines.push_back("?? f" + std::to_string(i) + ".txt");
  lines.push_back("?? .velkorin.lock");  // not a change: not listed
  status.clear();
  for (const std::string& line : lines) status += line + '\0';
  answer = {"continue", false};
  EXPECT_TRUE(CheckGitSafety(run_, {}));
  EXPECT_THAT(out.str(), HasSubstr("    f1.txt\n"));
  EXPECT_THAT(out.str(), HasSubstr("    f10.txt\n    ... and 2 more\n\n"));
  EXPECT_THAT(out.str(), Not(HasSubstr("f11.txt")));
  EXPECT_THAT(out.str(), Not(HasSubstr("    .velkorin.lock")));
}

TEST_F(GitSafetyTest, RescanExclusionsIgnoreTheirPathsInAnyState) {
  TranslateOptions options;
  options.rescan_dirty_exclusions = {"src/strings.xml"};
  // With a rescan list given, the run's own files pass as well when tracked and changed, staged or
  // not; without one, " M .velkorin.lock" stops the run.
  status = Porcelain({" M src/strings.xml", " M .velkorin.lock", "M  .velkorin.yml"});
  EXPECT_TRUE(CheckGitSafety(run_, options));
  EXPECT_THAT(prompt_title, IsEmpty());

  // Joins the three excused entries, so the count of one untracked file shows they are still left
  // out.
  status += Porcelain({"?? other.txt"});
  answer = {"cancel", false};
  EXPECT_FALSE(CheckGitSafety(run_, options));
  EXPECT_THAT(out.str(), HasSubstr("  Staged: 0, Unstaged: 0, Untracked: 1\n"));
}

TEST_F(GitSafetyTest, ProjectInASubfolderMatchesItsOwnFiles) {
  prefix = "app/\n";
  status = Porcelain({"?? app/.velkorin.yml", "?? app/.velkorin.lock"});
  EXPECT_TRUE(CheckGitSafety(run_, {}));
  EXPECT_THAT(prompt_title, IsEmpty());
  EXPECT_THAT(calls[0], ElementsAre("rev-parse", "--show-prefix"));

  // The top folder's names are another project's files there.
  status = Porcelain({"?? .velkorin.yml"});
  // Succeeds because the default answer is "continue"; the recorded title is what shows that the
  // file counted. With the prefix "app/" only "app/.velkorin.yml" is the run's own.
  EXPECT_TRUE(CheckGitSafety(run_, {}));
  EXPECT_EQ(prompt_title, "Continue anyway?");
}

// The configuration the run gave its project id, unchanged before: its working-tree change is
// the run's own; anything the user changed of it (staged) or elsewhere still counts.
TEST_F(GitSafetyTest, TheRunsOwnChangeOfTheConfigurationIsNoChange) {
  struct Case {
    std::string name;
    std::string prefix;
    std::string status;
    bool stops;
  };
  const Case cases[] = {
      {"own_change_only", "\n", Porcelain({" M .velkorin.yml"}), false},
      {"with_untracked_lockfile", "\n", Porcelain({" M .velkorin.yml", "?? .velkorin.lock"}),
       false},
      {"in_a_subfolder", "app/\n", Porcelain({" M app/.velkorin.yml"}), false},
      {"user_staged_an_edit", "\n", Porcelain({"MM .velkorin.yml"}), true},
      {"other_change", "\n", Porcelain({" M .velkorin.yml", " M go.mod"}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prefix = c.prefix;
    TranslateOptions options;
    // Asked before the run writes the id: git lists no change of the configuration.
    status.clear();
    std::optional<std::string> own = ConfigUnchangedInGit(run_, options);
    ASSERT_TRUE(own.has_value());
    // The newline is trimmed from the prefix: "app/\n" gives "app/.velkorin.yml", "\n" gives
    // ".velkorin.yml".
    EXPECT_EQ(*own, std::string(platform::TrimSpace(c.prefix)) + ".velkorin.yml");
    // The path is counted from the top folder, hence "top"; "literal" keeps git from reading
    // wildcards in it.
    EXPECT_THAT(calls.back(),
                ElementsAre("status", "--porcelain", "-uall", "-z", "--", ":(top,literal)" + *own));
    options.run_own_changes = {*own};

    status = c.status;
    // A title left from the case before would look like a prompt in this one.
    prompt_title.clear();
    // Declining turns a prompt into an error, so has_value tells the cases apart.
    answer = {"cancel", false};
    EXPECT_EQ(CheckGitSafety(run_, options).has_value(), !c.stops);
    EXPECT_EQ(prompt_title.empty(), !c.stops);
  }
  // A configuration with changes of the user's before the write, and --force, give nothing.
  prefix = "\n";
  status = Porcelain({" M .velkorin.yml"});
  EXPECT_FALSE(ConfigUnchangedInGit(run_, {}).has_value());
  calls.clear();
  TranslateOptions force;
  force.force = true;
  EXPECT_FALSE(ConfigUnchangedInGit(run_, force).has_value());
  EXPECT_THAT(calls, IsEmpty());
}

// A configuration reached through a link is changed in the file the link leads to: that file's
// change is the run's own, judged where git lists it. A link leading out of the repository
// gives nothing (the run refuses to write through it).
TEST_F(GitSafetyTest, TheRunsOwnChangeOfALinkedConfigurationIsNoChange) {
  std::filesystem::create_directories(dir_.path() + "/config");
  testsupport::WriteFile(dir_.path() + "/config/velkorin.yml", "version: 1\n");
  // The link's target is relative to the folder holding the link, and so leads to the file written
  // above.
  std::filesystem::create_symlink("config/velkorin.yml", dir_.path() + "/.velkorin.yml");
  prefix = "\n";
  status.clear();
  std::optional<std::string> own = ConfigUnchangedInGit(run_, {});
  ASSERT_EQ(own, "config/velkorin.yml");
  EXPECT_THAT(calls.back(), ElementsAre("status", "--porcelain", "-uall", "-z", "--",
                                        ":(top,literal)config/velkorin.yml"));
  TranslateOptions options;
  options.run_own_changes = {*own};
  status = Porcelain({" M config/velkorin.yml"});
  EXPECT_TRUE(CheckGitSafety(run_, options));
  EXPECT_EQ(prompt_title, "");

  testsupport::TempDir outside;
  std::filesystem::remove(dir_.path() + "/.velkorin.yml");
  std::filesystem::create_symlink(outside.path() + "/velkorin.yml", dir_.path() + "/.velkorin.yml");
  // An empty listing, so the missing value can come only from where the link leads, not from a
  // change git lists.
  status.clear();
  EXPECT_FALSE(ConfigUnchangedInGit(run_, {}).has_value());
}

TEST_F(GitSafetyTest, StatusFailureCarriesGitsExitStatus) {
  // The wrapping adds a prefix to the text but keeps the detail, so the run exits with git's own
  // 128 instead of a general 1.
  status_error =
      clierror::WithDetail("exit status 128", std::make_shared<clierror::ChildExitDetail>(128, 0));
  auto failed = CheckGitSafety(run_, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "Failed to check git status: exit status 128");
  EXPECT_EQ(clierror::ExitCode(failed.error()), 128);
}

}  // namespace
}  // namespace velkorin::commands
