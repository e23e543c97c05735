/*
 * Exercises the installer from its text helpers up to real files and a real bash. Block merging,
 * shell choice and quoting compare plain strings and need no disk. The install cases share a
 * fixture that points every target folder into a temporary home, and the environment is passed in
 * instead of read from the process. The last case runs the printed reload command to see how a
 * shell really reads it.
 */
#include "commands/completion/completion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/common/files.h"

namespace velkorin::commands {
namespace {

using ::testing::HasSubstr;

// Built by the production function, so the cases check where the block lands, not its wording. It
// has no final line feed, hence the one added in expected texts.
const std::string kBlock = CompletionLoaderBlock("bash", "velkorin");

TEST(UpsertManagedCompletionBlockTest, ReplacesOnlyAPairedBlock) {
  const std::string block = kBlock + "\n";
  const std::string start(kCompletionBlockStart), end(kCompletionBlockEnd);
  struct Case {
    const char* name;
    std::string content;
    // The exact result, blank lines included. In the orphan case only the text from the second
    // start marker on is replaced, so the first marker and "mine" stay.
    std::string want;
  } cases[] = {
      {"empty", "", block},
      {"only line feeds", "\n\n", block},
      {"a line without a final line feed", "alias ll='ls -l'", "alias ll='ls -l'\n\n" + block},
      {"an earlier block between lines", "a\n" + start + "\nold\n" + end + "\n\n\nb\n",
       "a\n" + block + "b\n"},
      {"reversed markers stay, a block is added", "a\n" + end + "\nmine\n" + start + "\nb\n",
       "a\n" + end + "\nmine\n" + start + "\nb\n\n" + block},
      {"an orphan start keeps the user's lines",
       "a\n" + start + "\nmine\n" + start + "\nold\n" + end + "\nb\n",
       "a\n" + start + "\nmine\n" + block + "b\n"},
      {"markers inside a line are no markers", "echo '" + start + "'\necho '" + end + "'\n",
       "echo '" + start + "'\necho '" + end + "'\n\n" + block},
  };
  for (const Case& c : cases) {
    const std::string once = UpsertManagedCompletionBlock(c.content, kBlock);
    EXPECT_EQ(once, c.want) << c.name;
    // Feeding the result back in must change nothing, or each install would make the profile grow.
    EXPECT_EQ(UpsertManagedCompletionBlock(once, kBlock), once) << c.name << ": twice";
  }
}

TEST(ResolveInstallShellTest, ArgumentFlagAndDetection) {
  // Only the shell field matters to ResolveInstallShell, and each case overwrites it.
  CompletionInstallEnv env{.home = "/h", .config_dir = "/h/.config", .zsh_dir = "/h", .shell = ""};
  struct Case {
    std::vector<std::string> args;
    std::string flag;
    std::string shell_variable;
    std::string want;  // a shell, or a part of the error
  } cases[] = {
      {{}, "auto", "/usr/bin/zsh", "zsh"},
      {{"PWSH.EXE"}, "auto", "", "powershell"},
      {{"powershell"}, "pwsh", "", "powershell"},
      {{"bash"}, "zsh", "", "shell argument \"bash\" does not match --shell \"zsh\""},
      {{}, "Auto", "/bin/bash", "unsupported shell \"Auto\""},
      {{"tcsh"}, "auto", "", "unsupported shell \"tcsh\""},
      {{}, "auto", "", "could not detect your shell automatically"},
      {{}, "auto", "/bin/fish", "fish"},
  };
  for (const Case& c : cases) {
    env.shell = c.shell_variable;
    clierror::Result<std::string> got = ResolveInstallShell(c.args, c.flag, env);
    // One comparison serves both outcomes: the chosen shell on success, else the error's text,
    // which must equal the expected string in full. The "Auto" row has a detectable shell and
    // still fails, showing that detection does not cover up a bad flag.
    EXPECT_EQ(got ? *got : got.error().Text(), c.want) << c.flag << " " << c.shell_variable;
  }
}

TEST(QuoteTest, PathsWithQuotesAndSubstitutionsStayOneWord) {
  // Holds what the three quoting styles treat differently: a quote and, after C++ unescaping, one
  // backslash. Only fish doubles the backslash; the substitutions pass through unchanged, as
  // single quotes keep them literal.
  const std::string path = "/home/a'b $(touch x) `y` \\z";
  EXPECT_EQ(PosixShellQuote(path), "'/home/a'\\''b $(touch x) `y` \\z'");
  EXPECT_EQ(FishQuote(path), "'/home/a\\'b $(touch x) `y` \\\\z'");
  EXPECT_EQ(PowerShellQuote(path), "'/home/a''b $(touch x) `y` \\z'");
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    env_.home = home_.path();
    env_.config_dir = home_.path() + "/.config";
    env_.zsh_dir = home_.path();
    // Gives the command tree a subcommand for the generated script to cover.
    root_.AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{.use = "translate"}));
  }
  testsupport::TempDir home_;
  CompletionInstallEnv env_;
  // This name becomes the fish script's file name and the program called in the blocks, so it must
  // match the one in kBlock.
  cli::Command root_{cli::CommandSpec{.use = "velkorin"}};
};

TEST_F(InstallTest, BashGoesIntoBashrcOnceAndLeavesProfileAlone) {
  testsupport::WriteFile(home_.path() + "/.profile", "PATH=$PATH:/opt\n");
  // The first pass creates the missing .bashrc and the second finds its own block there; the exact
  // comparison below fails if two blocks remain.
  for (int run = 0; run < 2; ++run) {
    auto installed = InstallCompletion(root_, "bash", env_);
    ASSERT_TRUE(installed) << installed.error().Text();
    EXPECT_EQ(installed->path, home_.path() + "/.bashrc");
  }
  EXPECT_EQ(testsupport::ReadFile(home_.path() + "/.bashrc"), kBlock + "\n");
  EXPECT_EQ(testsupport::ReadFile(home_.path() + "/.profile"), "PATH=$PATH:/opt\n");
}

TEST_F(InstallTest, ALinkedZshrcStaysALinkWithItsMode) {
  const std::string real = home_.path() + "/dotfiles/zshrc";
  std::filesystem::create_directories(home_.path() + "/dotfiles");
  testsupport::WriteFile(real, "setopt autocd\n");
  // Differs from the 0644 that the installer passes when writing, so the final check proves that
  // an existing file keeps its own mode.
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  // The write has to reach the link's target; putting a new file in the link's place would cut the
  // profile off from the dotfiles folder.
  std::filesystem::create_symlink(real, home_.path() + "/.zshrc");
  ASSERT_TRUE(InstallCompletion(root_, "zsh", env_));
  EXPECT_TRUE(std::filesystem::is_symlink(home_.path() + "/.zshrc"));
  EXPECT_THAT(testsupport::ReadFile(real), HasSubstr("source <(velkorin completion zsh)"));
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(InstallTest, FishGetsItsScriptFileReadableByAll) {
  auto installed = InstallCompletion(root_, "fish", env_);
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(installed->path, home_.path() + "/.config/fish/completions/velkorin.fish");
  EXPECT_THAT(testsupport::ReadFile(installed->path), HasSubstr("complete -c velkorin"));
  struct stat st;
  ASSERT_EQ(::stat(installed->path.c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0644u & ~[] {
        // The mask can be read only by setting it, so it is set to 0 and put back at once. With a
        // mask of 022 the expected mode is 0644, with 077 it is 0600.
        mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
      }());
  EXPECT_EQ(installed->reload, "source '" + installed->path + "'");
}

TEST_F(InstallTest, TheReloadCommandSourcesAHostileHomeAndRunsNothingElse) {
  // The folder name has a quote that would end a naively quoted word and a substitution that would
  // then create a file.
  const std::string odd = home_.path() + "/it's $(touch pwned)";
  std::filesystem::create_directories(odd);
  env_.home = odd;
  auto installed = InstallCompletion(root_, "bash", env_);
  ASSERT_TRUE(installed) << installed.error().Text();
  // Replace the profile by one that only says it was read.
  testsupport::WriteFile(installed->path, "echo sourced\n");
  // Two layers of quoting: the shell started by popen removes the outer one, and bash then parses
  // the reload command as a user's shell would. Starting in the home folder fixes where "pwned"
  // would appear, and merging the error output makes any complaint fail the comparison.
  const std::string command =
      "cd '" + home_.path() + "' && bash -c " + PosixShellQuote(installed->reload) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  EXPECT_EQ(std::string(buffer, n), "sourced\n");
  EXPECT_FALSE(std::filesystem::exists(home_.path() + "/pwned"));
}

}  // namespace
}  // namespace velkorin::commands
