/*
 * Tests completion on a small command tree, from direct calls of Complete through requests sent to
 * Execute to the finished scripts. Tree builds the commands and records in a flag whether the
 * root's hook or run was called, which shows that answering a request starts neither. The script
 * tests write files to a temporary folder and let the installed shells parse them through
 * RunShell.
 */
#include "cli/completion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/args.h"

namespace velkorin::cli {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// app [--debug]
//   serve: --port uint, -y/--yes, --host string; valid args "fast", "slow"
//   group: list, use
//   secret (hidden)
struct Tree {
  // The lambdas hold this, so a Tree has to stay where it was built for as long as its root is
  // used.
  Tree() {
    root = std::make_unique<Command>(
        CommandSpec{.use = "app",
                    .short_help = "An app",
                    .persistent_pre_run =
                        [this](Command&, const std::vector<std::string>&) {
                          ran = true;
                          return clierror::Status{};
                        },
                    .run =
                        [this](Command&, const std::vector<std::string>&) {
                          ran = true;
                          return clierror::Status{};
                        }});
    root->PersistentFlags().Bool("debug", '\0', false, "debug output");
    // AddCommand returns the child now owned by the tree, so the reference stays good while root
    // lives. The line break in its help and the tab in the usage of "yes" give OneLine something
    // to change.
    Command& serve = root->AddCommand(std::make_unique<Command>(CommandSpec{
        .use = "serve",
        .short_help = "Serve it\nwith more lines",
        .valid_args = {"fast", "slow"},
        .run = [](Command&, const std::vector<std::string>&) { return clierror::Status{}; }}));
    serve.Flags().Uint("port", '\0', 0, "port to listen on");
    serve.Flags().Bool("yes", 'y', false, "answer\tyes");
    serve.Flags().String("host", '\0', "", "host");
    Command& group = root->AddCommand(
        std::make_unique<Command>(CommandSpec{.use = "group", .short_help = "Group"}));
    for (const char* name : {"list", "use"}) {
      group.AddCommand(std::make_unique<Command>(CommandSpec{
          .use = name,
          .short_help = std::string("The ") + name,
          .run = [](Command&, const std::vector<std::string>&) { return clierror::Status{}; }}));
    }
    // Runnable but hidden, so its absence from the lists for "" and "s" is due to the hidden mark
    // alone.
    root->AddCommand(std::make_unique<Command>(CommandSpec{
        .use = "secret", .hidden = true, .run = [](Command&, const std::vector<std::string>&) {
          return clierror::Status{};
        }}));
  }
  std::unique_ptr<Command> root;
  bool ran = false;
};

// Keeps the order, which the expectations compare too.
std::vector<std::string> Values(const CompletionAnswer& answer) {
  std::vector<std::string> out;
  for (const auto& c : answer.candidates) out.push_back(c.value);
  return out;
}

TEST(CompleteTest, OffersWhatMayFollowTheWordsTyped) {
  // The first case expects "help" although Tree adds no such command: Complete adds it. With "--"
  // typed no shorthand matches, while "-" brings in "-h" and "-y" right after their long forms.
  struct Case {
    std::vector<std::string> words;
    std::string current;
    std::vector<std::string> want;
    int directive;
  } cases[] = {
      {{}, "", {"group", "help", "serve"}, kCompleteNoFiles},
      {{}, "se", {"serve"}, kCompleteNoFiles},
      {{"group"}, "", {"list", "use"}, kCompleteNoFiles},
      {{"serve"}, "", {"fast", "slow"}, kCompleteNoFiles},
      {{"serve", "fast"}, "", {"fast", "slow"}, kCompleteNoFiles},
      {{"serve"}, "--", {"--help", "--host", "--port", "--yes", "--debug"}, kCompleteNoFiles},
      {{"serve"}, "--p", {"--port"}, kCompleteNoFiles},
      {{"serve"},
       "-",
       {"--help", "-h", "--host", "--port", "--yes", "-y", "--debug"},
       kCompleteNoFiles},
      // A flag's value: nothing to offer, and no file names either.
      {{"serve", "--host"}, "", {}, kCompleteNoFiles},
      {{"serve"}, "--host=lo", {}, kCompleteNoFiles},
      {{"serve", "--host", "h"}, "", {"fast", "slow"}, kCompleteNoFiles},
      {{"--debug", "serve", "-y"}, "sl", {"slow"}, kCompleteNoFiles},
      {{"nosuch"}, "", {}, kCompleteNoFiles},
  };
  for (const Case& c : cases) {
    // A new tree for each case, because Complete adds help commands and flags to the tree it is
    // given.
    Tree tree;
    CompletionAnswer answer = Complete(*tree.root, c.words, c.current);
    EXPECT_THAT(Values(answer), ElementsAreArray(c.want))
        << ::testing::PrintToString(c.words) << " current " << c.current;
    EXPECT_EQ(answer.directive, c.directive) << ::testing::PrintToString(c.words);
  }
}

TEST(CompleteTest, RequestIsAnsweredWithoutRunningAnything) {
  Tree tree;
  std::ostringstream out, err;
  // Execute takes no stream, so the answer is read from the output stream set on the root.
  tree.root->SetStreams({.in = nullptr, .out = &out, .err = &err});
  ASSERT_TRUE(tree.root->Execute({"__complete", "serve", "--y"}).has_value());
  // The tab in the usage text has become a blank, so the one tab left is the separator. The last
  // line is kCompleteNoFiles, 1.
  EXPECT_EQ(out.str(), "--yes\tanswer yes\n:1\n");
  EXPECT_FALSE(tree.ran) << "no pre-run, so no update check";

  // Empties the buffer, so that the next comparison sees one answer alone.
  out.str("");
  ASSERT_TRUE(tree.root->Execute({"__completeNoDesc", "s"}).has_value());
  EXPECT_EQ(out.str(), "serve\n:1\n");

  out.str("");
  // The empty word stands for a cursor after a blank: everything shown at the root is listed, and
  // "serve" has just the first line of its help.
  ASSERT_TRUE(tree.root->Execute({"__complete", ""}).has_value());
  EXPECT_EQ(out.str(), "group\tGroup\nhelp\tHelp about any command\nserve\tServe it\n:1\n");
}

// Runs `command` through /bin/sh and gives its exit status; output goes to `output`.
int RunShell(const std::string& command, std::string* output = nullptr) {
  // The added redirection puts error output into the pipe as well, so a shell's syntax messages
  // reach the failure text.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  // The pipe is read to its end before this call, so a command with much output can't block on a
  // full pipe while pclose waits for it.
  int status = ::pclose(pipe);
  if (output) *output = text;
  // A command ended by a signal has no exit status and gives -1, which no caller takes for
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ShellCheck {
  Shell shell;
  const char* program;
  const char* check;  // the shell's own syntax check of a file
};

TEST(CompletionScriptTest, EveryScriptPassesItsShellsSyntaxCheck) {
  // A null program means that the script is written and its request word checked, but no shell
  // parses it.
  const ShellCheck checks[] = {{Shell::kBash, "bash", "bash -n"},
                               {Shell::kZsh, "zsh", "zsh -n"},
                               {Shell::kFish, "fish", "fish --no-execute"},
                               {Shell::kPowerShell, nullptr, nullptr}};
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("velkorin-completion-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const ShellCheck& check : checks) {
    for (bool descriptions : {true, false}) {
      Tree tree;
      std::ostringstream script;
      ASSERT_TRUE(WriteCompletionScript(*tree.root, check.shell, descriptions, script));
      // "__complete" is the start of both request words, so only the longer one tells the two
      // kinds of script apart.
      EXPECT_EQ(script.str().find("__completeNoDesc") == std::string::npos, descriptions);
      if (!check.program) continue;
      if (RunShell(std::string("command -v ") + check.program + " >/dev/null") != 0) {
        // A shell that is not installed fails the test, but the loop goes on to the others.
        ADD_FAILURE() << check.program << " is not installed (scripts/setup installs it)";
        continue;
      }
      const std::filesystem::path file = dir / (std::string(check.program) + ".sh");
      // The unnamed stream is closed at the end of this statement, so the file is complete before
      // the shell reads it.
      std::ofstream(file) << script.str();
      std::string output;
      EXPECT_EQ(RunShell(std::string(check.check) + " '" + file.string() + "'", &output), 0)
          << check.program << ": " << output;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(CompletionScriptTest, RefusesAProgramNameThatIsNoPlainWord) {
  // The use line has no blank, so all of it is the name; "$" and the parentheses are outside the
  // allowed characters.
  Command root(CommandSpec{.use = "a$(b)"});
  std::ostringstream script;
  EXPECT_FALSE(WriteCompletionScript(root, Shell::kBash, true, script).has_value());
  EXPECT_THAT(script.str(), IsEmpty());
}

}  // namespace
}  // namespace velkorin::cli
