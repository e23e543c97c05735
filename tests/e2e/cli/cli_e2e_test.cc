// Runs build/velkorin with a controlled environment (HOME and the XDG folders in a temporary
// folder) and checks what a user sees: standard output, standard error and the exit status.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/common/waits.h"
#include "tests/support/pty/pty_session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// What one run left behind. A status of -1 means the program could not be started; a program ended
// by a signal gives 128 plus the signal number, so 139 for signal 11.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the bytes unchanged, line ends included. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a temporary folder that serves as working directory and holds the home folder,
// and runs the binary there with an environment built from scratch. Derived fixtures add files to
// the folder and reuse the rest.
class CliE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velkorin-cli-e2e-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer. On
    // failure the test body does not run.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only after the folder has been created, since TearDown deletes whatever this names.
    dir_ = pattern;
    fs::create_directories(dir_ / "home");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The environment of every run: nothing of the real user's, English unless a case says so.
  std::map<std::string, std::string> BaseEnv() const {
    std::map<std::string, std::string> env{
        {"PATH", "/usr/bin:/bin"},
        {"HOME", (dir_ / "home").string()},
        {"XDG_CONFIG_HOME", (dir_ / "home/.config").string()},
        {"XDG_CACHE_HOME", (dir_ / "home/.cache").string()},
        {"LANG", "C.UTF-8"},
    };
    // Sanitizer settings are the one thing passed on from the caller's environment, so that an
    // instrumented binary runs with the options the test run was given. Unset ones are left out.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* v = std::getenv(keep)) env[keep] = v;
    }
    return env;
  }

  // Runs the binary once and waits for it. The extra variables replace those of BaseEnv by name;
  // they can make one empty but cannot remove it. Calls within one test share the folder, so files
  // left by an earlier run are still there.
  Outcome Velkorin(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& extra_env = {}) {
    std::map<std::string, std::string> env = BaseEnv();
    for (const auto& [k, v] : extra_env) env[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only after env_text is complete: adding a string could move the others
    // and leave the pointers dangling. The arguments below are built in the same two steps, and
    // both lists end with a null pointer.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{VELKORIN_EXECUTABLE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Output goes to files and not pipes, so a long text on one stream cannot block the program
    // while the test waits for it to end. The next run truncates the same two files.
    const std::string out_path = (dir_ / "stdout").string();
    const std::string err_path = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Runs inside the temporary folder, so no project file around the build tree is found.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    // Standard input is at its end from the start, so a run that asks a question gets no answer
    // and does not hang.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, which is why rc is
    // tested and printed.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome o;
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << rc;
      return o;
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // The files are read below only after the program has ended, when both are complete.
    o.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    o.out = ReadAll(out_path);
    o.err = ReadAll(err_path);
    return o;
  }

  fs::path dir_;
};

TEST_F(CliE2eTest, HelpLayoutsGoToStandardOutputAndExitZero) {
  // Calling the binary with no arguments must give the same help as --help, also with status 0.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome o = Velkorin(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_THAT(o.out, StartsWith("Velkorin CLI helps you manage translations across multiple "
                                  "languages\n"));
    EXPECT_THAT(o.out, HasSubstr("\n\nUsage:\n  velkorin [flags]\n  velkorin [command]\n\n"
                                 "Available Commands:\n  completion Generate or install shell "
                                 "completions\n"));
    EXPECT_THAT(o.out, HasSubstr("\n  -v, --version   Print version information\n\nUse "
                                 "\"velkorin [command] --help\" for more information about a "
                                 "command.\n"));
  }
  Outcome translate = Velkorin({"help", "translate"});
  EXPECT_EQ(translate.status, 0);
  EXPECT_EQ(translate.err, "");
  EXPECT_THAT(translate.out, StartsWith("Translate new and changed strings in your project.\n"));
  EXPECT_THAT(translate.out, HasSubstr("\nUsage:\n  velkorin translate [flags]\n\nExamples:\n"));
  EXPECT_THAT(translate.out, HasSubstr("\n  velkorin translate -y --force --json\n\nFlags:\n"));
  EXPECT_THAT(translate.out, HasSubstr("\nGlobal Flags:\n      --debug   Enable debug output\n"
                                       "  -h, --help    help for velkorin\n"));
}

TEST_F(CliE2eTest, VersionIsOneLine) {
  for (const char* flag : {"-v", "--version"}) {
    Outcome o = Velkorin({flag});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // MatchesRegex has to match the whole output, so text before or after the version line fails.
    // A fitting line is "velkorin version 1.2.3 (commit: abc, built: 2024-05-01T10:00:00Z)" with
    // its newline.
    EXPECT_THAT(o.out, MatchesRegex("velkorin version [^ ]+ \\(commit: [^ ]+, built: "
                                    "[0-9-]+T[0-9:]+Z\\)\n"));
  }
}

TEST_F(CliE2eTest, ErrorsAreOneBlockOnStandardErrorWithoutUsage) {
  // Begins with the newline that ends the error line, so each expectation below is the message
  // with this text directly behind it.
  const std::string fix =
      "\nSuggested fix: Run 'velkorin --help' to see available commands and flags.\n";
  const std::string translate_fix =
      "\nSuggested fix: Run 'velkorin translate --help' to see available commands and flags.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The suggested help follows the command that was recognised: "nosuch" points to the root, a bad
  // flag to translate. In "-yf" the y is accepted and only f is named. A missing configuration has
  // its own suggestion, and a wrong number of arguments has none.
  const Case kCases[] = {
      {{"nosuch"}, "Error: unknown command \"nosuch\" for \"velkorin\"" + fix},
      {{"translate", "--nosuch"}, "Error: unknown flag: --nosuch" + translate_fix},
      {{"translate", "-yf"}, "Error: unknown shorthand flag: 'f' in -f" + translate_fix},
      {{"translate"},
       "Error: Failed to load configuration: Configuration file not found: .velkorin.yml\n"
       "Suggested fix: Run 'velkorin init' to create a configuration file.\n"},
      {{"profile", "use"}, "Error: accepts 1 arg(s), received 0\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = Velkorin(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // Compared in full, so an additional line, such as a second report of the same error, fails
    // too.
    EXPECT_EQ(o.err, c.err);
    EXPECT_THAT(o.err, Not(HasSubstr("Usage:")));
  }
}

// The text a catalog gives an id, or "" when the catalog lacks it (then English shows).
std::string CatalogText(const std::string& language, const std::string& id) {
  // Reads the catalog from the source tree, so the expected headings follow a changed translation
  // without an edit here.
  std::ifstream in(std::string(VELKORIN_SOURCE_DIR) + "/src/i18n/catalogs/" + language + ".json");
  if (!in) return "";
  // With exceptions turned off, broken JSON gives a discarded value. That is no array, so it ends
  // in the empty string like a missing file.
  nlohmann::json catalog = nlohmann::json::parse(in, nullptr, false);
  if (!catalog.is_array()) return "";
  for (const auto& m : catalog) {
    if (m.value("id", "") == id) return m.value("translation", "");
  }
  return "";
}

TEST_F(CliE2eTest, HelpHeadingsFollowTheUserLanguage) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string catalog;
  };
  // Covers the ways to a language: a short code is widened to a catalog (de to de-DE), a locale
  // name from LANG is converted (pt_BR.UTF-8 to pt-BR), and an unknown language falls back to
  // English.
  const Case kCases[] = {
      {{{"VELKORIN_LANG", "de"}}, "de-DE"},
      {{{"LANG", "pt_BR.UTF-8"}}, "pt-BR"},
      {{{"VELKORIN_LANG", "xx-YY"}}, "en"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.catalog);
    std::string usage = CatalogText(c.catalog, "cobra.usage");
    std::string flags = CatalogText(c.catalog, "cobra.flags");
    if (usage.empty()) usage = "Usage:";
    if (flags.empty()) flags = "Flags:";
    Outcome o = Velkorin({"--help"}, c.env);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // Only the heading is translated. The blank line before it and the usage line after it must
    // stay, which also shows that the word was found as a heading and not inside some other text.
    EXPECT_THAT(o.out, HasSubstr("\n\n" + usage + "\n  velkorin [flags]\n"));
    EXPECT_THAT(o.out, HasSubstr("\n\n" + flags + "\n      --debug"));
  }
}

// A catalog speaks its own language in the binary: the root help and a translate error differ
// from English, while the command names, flags and file names in them stay as they are. Every
// shipped catalog is checked in process (i18n_test); here a Latin, a CJK and a right-to-left one.
TEST_F(CliE2eTest, CatalogsTranslateHelpAndErrors) {
  // English is requested by name here, so the comparison does not depend on how the binary picks a
  // default.
  const Outcome english_help = Velkorin({"--help"}, {{"VELKORIN_LANG", "en"}});
  const Outcome english_error = Velkorin({"translate"}, {{"VELKORIN_LANG", "en"}});
  // The baselines are checked first because the loop mostly tests for differences, and any text
  // differs from a failed or empty run.
  ASSERT_EQ(english_help.status, 0);
  ASSERT_NE(english_error.status, 0);
  ASSERT_THAT(english_error.err, HasSubstr("velkorin init"));
  for (const char* language : {"de-DE", "ja-JP", "ar"}) {
    SCOPED_TRACE(language);
    Outcome help = Velkorin({"--help"}, {{"VELKORIN_LANG", language}});
    EXPECT_EQ(help.status, 0);
    // A catalog that is not found would show the English text, and the two outputs would be equal.
    EXPECT_NE(help.out, english_help.out);
    for (const char* kept : {"velkorin [flags]", "--debug", "--version", "translate", "init"}) {
      EXPECT_THAT(help.out, HasSubstr(kept));
    }
    Outcome error = Velkorin({"translate"}, {{"VELKORIN_LANG", language}});
    // The language may change the words but not the exit status, which scripts rely on.
    EXPECT_EQ(error.status, english_error.status);
    EXPECT_NE(error.err, english_error.err);
    EXPECT_THAT(error.err, HasSubstr("velkorin init"));
  }
}

}  // namespace

// What a shell's completion machinery gets from the installed script and the binary.
class CompletionE2eTest : public CliE2eTest {
 protected:
  void SetUp() override {
    // Must come first, since it creates dir_.
    CliE2eTest::SetUp();
    fs::create_directories(dir_ / "bin");
    // The completion scripts call the program by its plain name, so it is linked under that name
    // in a folder that Shell puts first on PATH.
    fs::create_symlink(VELKORIN_EXECUTABLE, dir_ / "bin" / "velkorin");
  }
  // Runs `script` with `shell` and the binary on the search path; gives standard output.
  std::string Shell(const std::string& shell, const std::string& script) {
    const fs::path file = dir_ / "driver";
    // The temporary stream is closed at the end of this statement, so the script is fully written
    // before the shell opens it.
    std::ofstream(file) << script;
    // env -i drops the inherited environment. Standard error is merged into the result, so a
    // complaint from the shell becomes visible to the checks. The paths stand in single quotes, so
    // the temporary folder's name must not contain one.
    std::string command = "cd '" + dir_.string() + "' && env -i PATH='" + (dir_ / "bin").string() +
                          ":/usr/bin:/bin' HOME='" + (dir_ / "home").string() +
                          "' XDG_CONFIG_HOME='" + (dir_ / "home/.config").string() +
                          "' VELKORIN_API_URL=http://127.0.0.1:9 " + shell + " '" + file.string() +
                          "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // Waits for the shell to end. Its exit status is not used, so callers judge a run by its text,
    // and a pipe that could not be opened gives an empty one.
    pclose(pipe);
    return out;
  }
};

TEST_F(CompletionE2eTest, BashListsTranslatesFlagsAndSubCommands) {
  // Does by hand what bash does on Tab: sets the line and the cursor position, here the line's
  // length and so its end, calls the script's function and prints each candidate in brackets.
  // COLUMNS is fixed because there is no terminal to take a width from.
  const std::string driver = R"(source <(velkorin completion bash)
complete_line() {
  COMP_LINE=$1 COMP_POINT=${#1} COLUMNS=200
  COMPREPLY=()
  __velkorin_complete
  printf '[%s]\n' "${COMPREPLY[@]}"
}
complete_line 'velkorin tr'
complete_line 'velkorin translate --dr'
complete_line 'velkorin translate --'
)";
  const std::string out = Shell("bash", driver);
  // The first two lines have a single match, which comes without its description so that it can go
  // onto the command line as it is. The last line has many, and those carry descriptions in
  // parentheses.
  EXPECT_THAT(out, HasSubstr("[translate]\n[--dry-run]\n"));
  EXPECT_THAT(out, HasSubstr("--yes "));
  EXPECT_THAT(out, HasSubstr("(Skip confirmation prompts)]"));
  EXPECT_THAT(out, Not(HasSubstr("command not found")));
}

TEST_F(CompletionE2eTest, FishCompletesTheCommandLine) {
  if (system("command -v fish >/dev/null 2>&1") != 0) GTEST_SKIP() << "fish is not installed";
  // "complete -C" makes fish print the completions for a given line without a terminal, one a
  // line, with a tab between the candidate and its description.
  const std::string out = Shell("fish",
                                "velkorin completion fish | source\ncomplete -C 'velkorin tr'\n"
                                "complete -C 'velkorin completion install --sh'\n");
  EXPECT_THAT(out, HasSubstr("translate\tTranslate strings\n"));
  EXPECT_THAT(out, HasSubstr("--shell\t"));
}

// A person pressing Tab in each shell: after a flag that takes a value nothing is offered, not
// even the file names of the folder, while commands still complete. The folder holds one file,
// which a shell falling back to file names would put on the line at the first Tab.
TEST_F(CompletionE2eTest, TabAfterAFlagOffersNoFileNamesInAnyShell) {
  // Each shell loads the script as its profile line does, and as a package installs it: in the
  // folder bash-completion or zsh's fpath loads it from at the first Tab.
  struct ShellCase {
    const char* name;
    // Interactive, since completion works on an edited line, and with the flags that keep startup
    // files out, so the machine's own shell setup plays no part.
    std::vector<std::string> argv;
    // Typed into the shell as a user would type it; the closing \r is the Enter key.
    const char* load;
    // For example "echo loaded-$((1+1))" is echoed as typed and does not contain "loaded-2", so
    // waiting for that text can only be satisfied by the command's output.
    const char* two;         // an expression giving 2: markers whose text the typed line lacks
    const char* needs = "";  // a file the case needs, else it is skipped
  } shells[] = {
      {"bash",
       {"bash", "--norc", "--noprofile", "-i"},
       "source <(velkorin completion bash)\r",
       "$((1+1))"},
      {"bash",
       {"bash", "--norc", "--noprofile", "-i"},
       "d=$XDG_DATA_HOME/bash-completion/completions && mkdir -p $d && "
       "velkorin completion bash > $d/velkorin && "
       "source /usr/share/bash-completion/bash_completion\r",
       "$((1+1))",
       "/usr/share/bash-completion/bash_completion"},
      {"zsh",
       {"zsh", "-f", "-i"},
       "autoload -Uz compinit && compinit -u && source <(velkorin completion zsh)\r",
       "$((1+1))"},
      {"zsh",
       {"zsh", "-f", "-i"},
       "mkdir -p ~/zfunc && velkorin completion zsh > ~/zfunc/_velkorin && "
       "fpath=(~/zfunc $fpath) && autoload -Uz compinit && compinit -u\r",
       "$((1+1))"},
      {"fish", {"fish", "--no-config", "-i"}, "velkorin completion fish | source\r", "(math 1+1)"},
  };
  const fs::path folder = dir_ / "project";
  fs::create_directories(folder);
  // The name is never typed by the test, so if it turns up in the output, the shell itself offered
  // it.
  std::ofstream(folder / "zz-only-file.txt") << "x\n";
  for (const ShellCase& shell : shells) {
    SCOPED_TRACE(std::string(shell.name) + ": " + shell.load);
    if (system(("command -v " + std::string(shell.name) + " >/dev/null 2>&1").c_str()) != 0 ||
        (*shell.needs != '\0' && !fs::exists(shell.needs))) {
      continue;  // not on this machine
    }
    velkorin::testsupport::PtyOptions options;
    options.argv = shell.argv;
    options.cwd = folder.string();
    options.env = {{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"},
                   {"HOME", (dir_ / "home").string()},
                   {"XDG_CONFIG_HOME", (dir_ / "home/.config").string()},
                   {"XDG_DATA_HOME", (dir_ / "home/.local/share").string()},
                   {"VELKORIN_API_URL", "http://127.0.0.1:9"},
                   {"LANG", "C.UTF-8"},
                   {"PS1", "$ "},
                   {"ENV", std::nullopt},
                   {"BASH_ENV", std::nullopt}};
    options.cols = 160;
    velkorin::testsupport::PtySession s(options);
    ASSERT_TRUE(s.Started()) << s.StartError();
    s.Send(shell.load);
    s.Send(std::string("echo loaded-") + shell.two + "\r");
    // The script must be loaded before the first Tab is sent, or that Tab would go to the shell's
    // default completion.
    ASSERT_TRUE(s.WaitFor("loaded-2"));
    // Commands complete; then two Tabs after --target.
    s.Send("velkorin transl\t");
    // Only "transl" was typed, so the full word on the screen proves that completion works here.
    // Without this, the check below would also pass in a shell where completion did nothing.
    ASSERT_TRUE(s.WaitForScreen("velkorin translate"));
    s.Send("--target \t\t");
    // The line is erased (Ctrl+U) and a marker printed: the shell handles keys in order, so
    // whatever the Tabs put on the line was shown before it.
    s.Send("\x15");
    s.Send(std::string("echo done-") + shell.two + "\r");
    ASSERT_TRUE(s.WaitFor("done-2"));
    // Proving that something did not appear needs a point in time after which it no longer can;
    // the marker printed by the later command is that point.
    EXPECT_THAT(s.Output(), Not(HasSubstr("zz-only-file")))
        << velkorin::testsupport::Printable(s.Output());
    s.Send("exit\r");
    // The shell only has to have ended. The value itself is left open, since it depends on the
    // last command and the shell.
    EXPECT_NE(s.ExitStatus(), -1);
  }
}

TEST_F(CompletionE2eTest, ScriptsPassTheirShellsChecksWithAndWithoutDescriptions) {
  for (const char* flag : {"", " --no-descriptions"}) {
    // "bash -n" parses the script without running it. The word ok is printed only if both writing
    // and parsing succeeded, and as standard error is merged in, comparing for exactly "ok" also
    // fails on a warning.
    EXPECT_EQ(Shell("bash", std::string("velkorin completion bash") + flag +
                                " > s.bash && bash -n s.bash && echo ok\n"),
              "ok\n");
    // This check and the one for fish run only where the shell is installed. The driver itself is
    // run by bash in each case.
    if (system("command -v zsh >/dev/null 2>&1") == 0) {
      EXPECT_EQ(Shell("bash", std::string("velkorin completion zsh") + flag +
                                  " > s.zsh && zsh -n s.zsh && echo ok\n"),
                "ok\n");
    }
    if (system("command -v fish >/dev/null 2>&1") == 0) {
      EXPECT_EQ(Shell("bash", std::string("velkorin completion fish") + flag +
                                  " > s.fish && fish --no-execute s.fish && echo ok\n"),
                "ok\n");
    }
  }
}

// `config` runs the user's editor on the absolute path of .velkorin.yml.
class ConfigE2eTest : public CliE2eTest {
 protected:
  void SetUp() override {
    CliE2eTest::SetUp();
    // The shortest file that makes `config` find something to open; it lies in the folder the
    // binary is started in.
    std::ofstream(dir_ / ".velkorin.yml") << "version: 1\n";
    editor_ = dir_ / "editor";
    // Writes its arguments, one a line, then exits with $EDITOR_EXIT (0 by default). With
    // $EDITOR_SLEEP it first ignores Ctrl+C, says so in editor.ready, and takes that long.
    std::ofstream(editor_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '"
                           << (dir_ / "editor.args").string()
                           << "'\n[ -n \"$EDITOR_SLEEP\" ] && { trap '' INT; : > '"
                           << (dir_ / "editor.ready").string()
                           << "'; sleep \"$EDITOR_SLEEP\"; echo done > '"
                           << (dir_ / "editor.done").string() << "'; }\nexit ${EDITOR_EXIT:-0}\n";
    // A newly written file has no execute permission. Writing ended with the statement above, so
    // the file is no longer open when it is run.
    fs::permissions(editor_, fs::perms::owner_all);
  }
  fs::path editor_;
};

TEST_F(ConfigE2eTest, TheEditorGetsItsFlagsAndTheAbsolutePath) {
  // VISUAL takes precedence over EDITOR, which names a program that is not there. The value is
  // split at runs of spaces: the two spaces before --wait must not produce an empty argument,
  // which would show as a blank line in editor.args.
  Outcome o = Velkorin({"config"}, {{"VISUAL", editor_.string() + "  --wait -n"}, {"EDITOR", "x"}});
  EXPECT_EQ(o.status, 0) << o.err;
  // The path comes last, after the editor's own flags. canonical() resolves symbolic links in the
  // temporary folder's path, as the system does when a program asks for its working directory.
  EXPECT_EQ(ReadAll(dir_ / "editor.args"),
            "--wait\n-n\n" + (fs::canonical(dir_) / ".velkorin.yml").string() + "\n");

  // An empty VISUAL counts as not set, so EDITOR is used.
  Outcome from_editor = Velkorin({"config"}, {{"VISUAL", ""}, {"EDITOR", editor_.string()}});
  EXPECT_EQ(from_editor.status, 0) << from_editor.err;
}

TEST_F(ConfigE2eTest, FailuresSayWhatIsWrong) {
  // Spaces alone name no program. BaseEnv sets no EDITOR, so there is nothing to fall back on.
  Outcome blank = Velkorin({"config"}, {{"VISUAL", "   "}});
  EXPECT_EQ(blank.status, 1);
  EXPECT_THAT(blank.err, HasSubstr("No editor found. Set $VISUAL or $EDITOR"));

  Outcome failing = Velkorin({"config"}, {{"VISUAL", editor_.string()}, {"EDITOR_EXIT", "3"}});
  // When the editor ran and failed, its own status is passed on; when it could not be started, as
  // in the next case, the status is 1.
  EXPECT_EQ(failing.status, 3);
  EXPECT_THAT(failing.err,
              HasSubstr("Failed to open editor '" + editor_.string() + "': exit status 3"));

  Outcome missing = Velkorin({"config"}, {{"VISUAL", "no-such-editor-here"}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("Failed to open editor 'no-such-editor-here'"));

  fs::remove(dir_ / ".velkorin.yml");
  // Left behind by the failing run above. It has to go, or the last check would find it although
  // no editor was started this time.
  fs::remove(dir_ / "editor.args");
  Outcome no_config = Velkorin({"config"}, {{"VISUAL", editor_.string()}});
  EXPECT_EQ(no_config.status, 1);
  EXPECT_THAT(no_config.err, HasSubstr("Configuration file not found: .velkorin.yml"));
  EXPECT_FALSE(fs::exists(dir_ / "editor.args")) << "no editor was started";
}

TEST_F(ConfigE2eTest, CtrlCWhileTheEditorRunsWaitsForTheEditor) {
  std::map<std::string, std::string> env = BaseEnv();
  env["VISUAL"] = editor_.string();
  // Long enough for the interrupt to arrive while the editor is still busy; the value also
  // switches on the part of the script that ignores Ctrl+C.
  env["EDITOR_SLEEP"] = "1";
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Started directly and not through Velkorin(), which returns only after the program has ended
  // and would leave no moment to send the signal.
  std::string program = VELKORIN_EXECUTABLE, command = "config";
  char* argv[] = {program.data(), command.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  // A process group of its own, as a terminal's foreground job: Ctrl+C reaches every member.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Zero makes the child's own process id the id of its new group. The signal can then be sent to
  // that group without reaching the test program.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Interrupt once the editor runs and ignores Ctrl+C itself.
  EXPECT_TRUE(velkorin::testsupport::WaitForFile((dir_ / "editor.ready").string()));
  // A negative id addresses the whole group. The script's sleep survives too, because an ignored
  // signal stays ignored in the programs a shell starts.
  kill(-pid, SIGINT);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  EXPECT_TRUE(WIFEXITED(wait_status)) << "velkorin was killed by the signal";
  // EDITOR_EXIT is not set, so the editor ends with 0, and that status must come through despite
  // the interrupt.
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  // The editor writes this file after its sleep. Had the binary stopped waiting early, the file
  // would not exist yet at this point.
  EXPECT_TRUE(fs::exists(dir_ / "editor.done")) << "velkorin ended before the editor";
}

TEST_F(CliE2eTest, StatusNeedsNoServiceAndPrintsOneDocument) {
  fs::create_directories(dir_ / "locales");
  // Two source strings, one of them translated to German and no French file at all, give one
  // language that is partly done and one that is new.
  std::ofstream(dir_ / "locales/en.json")
      << R"([{"id": "hello", "translation": "Hello"}, {"id": "bye", "translation": "Bye"}])";
  std::ofstream(dir_ / "locales/de.json") << R"([{"id": "hello", "translation": "Hallo"}])";
  std::ofstream(dir_ / ".velkorin.yml")
      << "version: 1\nframework: go-i18n\nsource_language: en\ntarget_languages: [de, fr]\n"
         "source_paths: [locales/en.json]\n";
  // No token and an address where nothing listens: status asks the service nothing.
  const std::map<std::string, std::string> env{{"VELKORIN_API_URL", "http://127.0.0.1:9"}};
  Outcome json = Velkorin({"status", "--json"}, env);
  ASSERT_EQ(json.status, 0) << json.err;
  // parse() accepts nothing but white space after the first document, so a further line of text in
  // the output would make it throw.
  nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["total_source_strings"], 2);
  // The languages come in the order of target_languages, so index 0 is de, with "bye" missing, and
  // index 1 is fr.
  EXPECT_EQ(document["languages"][0]["state"], "missing");
  EXPECT_EQ(document["languages"][0]["translated_string_count"], 1);
  EXPECT_EQ(document["languages"][1]["state"], "new");

  Outcome text = Velkorin({"status"}, env);
  ASSERT_EQ(text.status, 0) << text.err;
  // The same figures as text: de has 1 of 2 strings, so 1 is missing, and fr is listed with the
  // path its file would get, derived from the source path.
  EXPECT_THAT(text.out,
              HasSubstr("Translation Status:\n  de - 1/2 strings (1 missing)\n"
                        "    locales/de.json - 1 strings (present)\n"
                        "  fr - 0/2 strings (new)\n    locales/fr.json - 0 strings (new)\n"));
}
