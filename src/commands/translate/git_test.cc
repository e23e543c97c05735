#include "commands/translate/git.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "git/git.h"
#include "platform/scoped_override.h"
#include "tests/support/project/project.h"

namespace velkorin::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// git's NUL-separated porcelain listing of `entries`.
std::string Porcelain(std::initializer_list<std::string_view> entries) {
  std::string out;
  for (std::string_view e : entries) {
    out += e;
    out += '\0';
  }
  return out;
}

// A working directory inside a (fake) repository, git's answers scripted, the prompt recorded.
class GitSafetyTest : public ::testing::Test {
 protected:
  GitSafetyTest()
      : chdir_(dir_.path()),
        runner_(
            git::runner(),
            [this] {
              git::Runner r = git::runner();
              r.output =
                  [this](const std::vector<std::string>& args) -> clierror::Result<std::string> {
                calls.push_back(args);
                if (args[0] == "rev-parse") return prefix;
                if (status_error) return clierror::Fail(*status_error);
                return status;
              };
              return r;
            }()),
        prompts_([this] {
          Prompts p;
          p.interactive = [this] { return interactive; };
          p.single_select =
              [this](std::vector<ui::SingleSelectItem> items,
                     std::string title) -> clierror::Result<ui::PromptResult<std::string>> {
            prompt_title = title;
            for (const auto& item : items) prompt_items.push_back(item.label + "=" + item.value);
            if (prompt_error) return clierror::Fail(*prompt_error);
            return answer;
          };
          return p;
        }()),
        output_(
            [this] {
              io_.out = &out;
              io_.err = &err;
              return io_;
            }(),
            false) {
    std::filesystem::create_directory(dir_.path() + "/.git");
  }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir chdir_;
  std::string prefix = "\n";
  std::string status;
  std::optional<clierror::Error> status_error;
  std::vector<std::vector<std::string>> calls;
  platform::ScopedOverride<git::Runner> runner_;
  std::string prompt_title;
  std::vector<std::string> prompt_items;
  std::optional<clierror::Error> prompt_error;
  ui::PromptResult<std::string> answer{"continue", false};
  bool interactive = true;
  ScopedPrompts prompts_;
  std::ostringstream out, err;
  platform::IOStreams io_;
  ScopedRunOutput output_;
};

TEST_F(GitSafetyTest, ForceAndNoRepositoryAskNothing) {
  status = Porcelain({" M app.js"});
  TranslateOptions force;
  force.force = true;
  EXPECT_TRUE(CheckGitSafety(force));
  EXPECT_THAT(calls, IsEmpty());

  testsupport::TempDir elsewhere;
  testsupport::ScopedChdir outside(elsewhere.path());
  if (!git::IsRepository()) {  // the temporary folder may itself lie inside a repository
    EXPECT_TRUE(CheckGitSafety({}));
    EXPECT_THAT(calls, IsEmpty());
  }
  EXPECT_EQ(out.str(), "");
}

TEST_F(GitSafetyTest, OwnFilesUntrackedAreNoChange) {
  status = Porcelain({"?? .velkorin.yml", "?? .velkorin.lock", "?? .velkorin.lock~"});
  EXPECT_TRUE(CheckGitSafety({}));
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(prompt_title, IsEmpty());
}

TEST_F(GitSafetyTest, TrackedLockfileChangeStopsAtThePrompt) {
  status = Porcelain({" M .velkorin.lock", "?? new.txt", "MM src/a.js"});
  EXPECT_TRUE(CheckGitSafety({}));
  EXPECT_EQ(out.str(),
            "\nWarning: You have uncommitted changes in your git repository.\n"
            "  Staged: 1, Unstaged: 2, Untracked: 1\n\n"
            "It's recommended to commit your changes before running translations,\n"
            "so you can easily review and revert the translation changes if needed.\n\n");
  EXPECT_EQ(prompt_title, "Continue anyway?");
  EXPECT_THAT(prompt_items, ElementsAre("Continue anyway=continue", "Cancel=cancel"));

  TranslateOptions yes;
  yes.yes = true;  // --yes does not skip the check
  answer = {"cancel", false};
  auto cancelled = CheckGitSafety(yes);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Text(), "Translation cancelled. Commit your changes and try again.");
  EXPECT_EQ(clierror::ExitCode(cancelled.error()), 2);
  EXPECT_EQ(clierror::SuggestedFix(cancelled.error()),
            "Re-run the command when you're ready to continue.");

  answer = {"", true};  // Esc
  EXPECT_TRUE(clierror::IsCancelled(CheckGitSafety({}).error()));

  prompt_error = clierror::Plain("no terminal");
  EXPECT_EQ(CheckGitSafety({}).error().Text(), "no terminal");
}

TEST_F(GitSafetyTest, WithoutATerminalADirtyTreeFails) {
  interactive = false;
  status = Porcelain({" M app.js"});
  auto failed = CheckGitSafety({});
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
  EXPECT_TRUE(CheckGitSafety({}));
  EXPECT_THAT(out.str(), HasSubstr("  Staged: 0, Unstaged: 0, Untracked: 2\n"));
}

TEST_F(GitSafetyTest, RescanExclusionsIgnoreTheirPathsInAnyState) {
  TranslateOptions options;
  options.rescan_dirty_exclusions = {"src/strings.xml"};
  status = Porcelain({" M src/strings.xml", " M .velkorin.lock", "M  .velkorin.yml"});
  EXPECT_TRUE(CheckGitSafety(options));
  EXPECT_THAT(prompt_title, IsEmpty());

  status += Porcelain({"?? other.txt"});
  answer = {"cancel", false};
  EXPECT_FALSE(CheckGitSafety(options));
  EXPECT_THAT(out.str(), HasSubstr("  Staged: 0, Unstaged: 0, Untracked: 1\n"));
}

TEST_F(GitSafetyTest, ProjectInASubfolderMatchesItsOwnFiles) {
  prefix = "app/\n";
  status = Porcelain({"?? app/.velkorin.yml", "?? app/.velkorin.lock"});
  EXPECT_TRUE(CheckGitSafety({}));
  EXPECT_THAT(prompt_title, IsEmpty());
  EXPECT_THAT(calls[0], ElementsAre("rev-parse", "--show-prefix"));

  // The top folder's names are another project's files there.
  status = Porcelain({"?? .velkorin.yml"});
  EXPECT_TRUE(CheckGitSafety({}));
  EXPECT_EQ(prompt_title, "Continue anyway?");
}

TEST_F(GitSafetyTest, StatusFailureCarriesGitsExitStatus) {
  status_error =
      clierror::WithDetail("exit status 128", std::make_shared<clierror::ChildExitDetail>(128, 0));
  auto failed = CheckGitSafety({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "Failed to check git status: exit status 128");
  EXPECT_EQ(clierror::ExitCode(failed.error()), 128);
}

}  // namespace
}  // namespace velkorin::commands
