/*
 * Runs whole command lines against a newly built root and compares the exit status, standard
 * output and standard error. RunLine does this for most tests: it replaces the streams with string
 * streams, lets the test adjust the tree, and calls RunCommandLine. Two tests ask
 * NeedsPackageTables and ShouldCheckForUpdates directly, and the last one swaps the message
 * catalogs before the root is built. Help texts and error blocks are mostly compared in full, so a
 * change of wording or spacing has to be made here too.
 */
#include "velkorin/root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "i18n/i18n.h"
#include "i18n/seams.h"
#include "platform/scoped_override.h"
#include "version/version.h"

namespace velkorin {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The commands are listed by name, not in the order NewRootCommand adds them. "help" is among them
// although NewRootCommand does not add it: it joins the tree when a command line runs.
constexpr char kRootHelp[] =
    "Velkorin CLI helps you manage translations across multiple languages\n"
    "and frameworks including Android, iOS, React Native, Flutter, Phoenix, and go-i18n.\n"
    "\n"
    "Usage:\n"
    "  velkorin [flags]\n"
    "  velkorin [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion Generate or install shell completions\n"
    "  config     Open config file in editor\n"
    "  help       Help about any command\n"
    "  init       Initialize project configuration\n"
    "  login      Authenticate with Velkorin API\n"
    "  logout     Clear stored credentials\n"
    "  profile    Manage authentication profiles\n"
    "  status     Show project info and translation status\n"
    "  translate  Translate strings\n"
    "  whoami     Show current authenticated user\n"
    "\n"
    "Flags:\n"
    "      --debug     Enable debug output\n"
    "  -h, --help      help for velkorin\n"
    "  -v, --version   Print version information\n"
    "\n"
    "Use \"velkorin [command] --help\" for more information about a command.\n";

// --debug and --help appear under "Global Flags" because they are persistent flags of the root.
// --version is missing because it belongs to the root alone. The help line names velkorin, not
// translate, since its text is made once with the root's name.
constexpr char kTranslateHelp[] =
    "Translate new and changed strings in your project.\n"
    "\n"
    "This command scans your source files for translatable strings, compares them with\n"
    "existing translations via the lockfile, sends new or changed strings to the translation\n"
    "API, and writes the translated strings to the target language files.\n"
    "\n"
    "Exit codes:\n"
    "  0  Success (files were updated or no changes needed)\n"
    "  1  Error occurred\n"
    "  2  User cancelled\n"
    "\n"
    "For CI/CD pipelines, use --json for machine-readable output.\n"
    "\n"
    "Usage:\n"
    "  velkorin translate [flags]\n"
    "\n"
    "Examples:\n"
    "  # Translate all new and changed strings\n"
    "  velkorin translate\n"
    "\n"
    "  # Preview what would be translated\n"
    "  velkorin translate --dry-run\n"
    "\n"
    "  # Translate to Spanish only\n"
    "  velkorin translate --target es\n"
    "\n"
    "  # Skip confirmation prompts\n"
    "  velkorin translate --yes\n"
    "\n"
    "  # Re-translate all strings, not just new or changed ones\n"
    "  velkorin translate --all\n"
    "\n"
    "  # Skip the git uncommitted changes warning\n"
    "  velkorin translate --force\n"
    "\n"
    "  # Translate strings from one file only\n"
    "  velkorin translate --file path/to/strings.xml\n"
    "\n"
    "  # Fail if more than 50 strings would be translated\n"
    "  velkorin translate --max-strings 50\n"
    "\n"
    "  # Non-interactive run with JSON output (CI/CD)\n"
    "  velkorin translate -y --force --json\n"
    "\n"
    "Flags:\n"
    "      --all                Re-translate all strings, not just new/changed ones\n"
    "      --dry-run            Preview changes without making translations\n"
    "      --file string        Translate strings from a specific file only (path relative to "
    "project root)\n"
    "      --force              Skip git uncommitted changes warning\n"
    "      --json               Output results as JSON (for CI/CD pipelines)\n"
    "      --max-strings uint   Fail if more than N strings would be translated\n"
    "      --target string      Translate to a specific language only (e.g., --target es)\n"
    "  -y, --yes                Skip confirmation prompts\n"
    "\n"
    "Global Flags:\n"
    "      --debug   Enable debug output\n"
    "  -h, --help    help for velkorin\n";

// Starts with a line break because the cases below append it directly to the error message.
constexpr char kHelpFix[] =
    "\nSuggested fix: Run 'velkorin --help' to see available commands and flags.\n";
// A flag the command does not know points at the command's own help.
constexpr char kTranslateHelpFix[] =
    "\nSuggested fix: Run 'velkorin translate --help' to see available commands and flags.\n";

// What one run leaves behind; the texts are copies, so they stay valid after the streams and the
// root are gone.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a command line against a fresh root, as main does, with string streams.
Outcome RunLine(const std::vector<std::string>& args, UpdateNotifier notifier = {},
                const std::function<void(cli::Command&)>& adjust = {}) {
  // The streams are declared before the root, so they are destroyed after it: the root holds
  // pointers to them.
  std::ostringstream out;
  std::ostringstream err;
  std::unique_ptr<cli::Command> root = NewRootCommand(std::move(notifier));
  root->SetStreams(platform::IOStreams{.out = &out, .err = &err});
  // Called once the streams are set and before the arguments are parsed, so a test can still add
  // commands of its own.
  if (adjust) adjust(*root);
  int status = RunCommandLine(*root, args);
  return {status, out.str(), err.str()};
}

TEST(RootTest, BareRootAndHelpPrintTheRootHelp) {
  // The four spellings must give the same text with status 0, and on standard output, as help that
  // was asked for is no error.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--help"}, {"-h"}, {"help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome o = RunLine(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kRootHelp);
    EXPECT_EQ(o.err, "");
  }
}

TEST(RootTest, TranslateHelpShowsItsFlagsAndTheInheritedOnes) {
  // The help command and the --help flag are two routes to the same text.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"help", "translate"}, {"translate", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome o = RunLine(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kTranslateHelp);
    EXPECT_EQ(o.err, "");
  }
}

TEST(RootTest, VersionPrintsOneLineWithTheBuildValues) {
  // Built from the version constants instead of fixed text, so the test holds for whatever values
  // the build puts in.
  std::string line = "velkorin version " + std::string(version::Version) +
                     " (commit: " + std::string(version::Commit) +
                     ", built: " + std::string(version::Date) + ")\n";
  for (const char* flag : {"-v", "--version"}) {
    Outcome o = RunLine({flag});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, line);
    EXPECT_EQ(o.err, "");
  }
}

TEST(RootTest, EverySubCommandNamesTheProgramInItsInheritedHelpFlag) {
  std::unique_ptr<cli::Command> root = NewRootCommand();
  std::vector<std::vector<std::string>> paths;
  // A std::function because the lambda calls itself. `path` is passed by value, so each level
  // extends its own copy and siblings do not see each other's names.
  std::function<void(cli::Command&, std::vector<std::string>)> walk =
      [&](cli::Command& cmd, std::vector<std::string> path) {
        for (cli::Command* child : cmd.Commands()) {
          std::vector<std::string> p = path;
          p.push_back(child->Name());
          paths.push_back(p);
          walk(*child, p);
        }
      };
  walk(*root, {});
  // Nine commands below the root, two below profile (list and use) and five below completion
  // (install and one for each of the four shells). "help" is not counted, since no command line
  // has run on this root. A new sub-command changes this sum.
  ASSERT_EQ(paths.size(), 9u + 2 + 5);
  for (std::vector<std::string> args : paths) {
    SCOPED_TRACE(::testing::PrintToString(args));
    args.push_back("--help");
    // Each path gets a root of its own, so a --help set by one run cannot carry over into the
    // next.
    Outcome o = RunLine(args);
    EXPECT_EQ(o.status, 0);
    // The same block is expected at every depth, for "profile list" as for "profile".
    EXPECT_THAT(o.out, HasSubstr("\nGlobal Flags:\n      --debug   Enable debug output\n"
                                 "  -h, --help    help for velkorin\n"));
  }
}

// One failing command line and the complete text it must leave on standard error.
struct FailureCase {
  std::vector<std::string> args;
  std::string err;
};

TEST(RootTest, ParserAndCommandErrorsPrintOneBlockOnStandardErrorAndExitOne) {
  // An unknown command points at the root's help even below profile or completion, while an
  // unknown flag points at the help of the command it was given to. In "-yf" only f is reported,
  // because y is a known flag without a value. The "config extra" and "status" cases count on no
  // .velkorin.yml being found where the test runs.
  const FailureCase kCases[] = {
      {{"nosuch"}, std::string("Error: unknown command \"nosuch\" for \"velkorin\"") + kHelpFix},
      {{"translate", "--nosuch"}, std::string("Error: unknown flag: --nosuch") + kTranslateHelpFix},
      {{"--nosuch"}, std::string("Error: unknown flag: --nosuch") + kHelpFix},
      {{"transalte"},
       std::string("Error: unknown command \"transalte\" for \"velkorin\"\n\nDid you mean this?\n"
                   "\ttranslate") +
           kHelpFix},
      {{"profile", "nosuch"},
       std::string("Error: unknown command \"nosuch\" for \"velkorin profile\"") + kHelpFix},
      {{"completion", "nosuch"},
       std::string("Error: unknown command \"nosuch\" for \"velkorin completion\"") + kHelpFix},
      {{"help", "nosuch"},
       std::string("Error: unknown command \"nosuch\" for \"velkorin\"") + kHelpFix},
      {{"translate", "-v"},
       std::string("Error: unknown shorthand flag: 'v' in -v") + kTranslateHelpFix},
      {{"translate", "-f"},
       std::string("Error: unknown shorthand flag: 'f' in -f") + kTranslateHelpFix},
      {{"translate", "-yf"},
       std::string("Error: unknown shorthand flag: 'f' in -f") + kTranslateHelpFix},
      {{"translate", "--target"}, "Error: flag needs an argument: --target\n"},
      {{"translate", "--max-strings", "0x10"},
       "Error: invalid argument \"0x10\" for \"--max-strings\" flag: parsing \"0x10\": invalid "
       "syntax\n"},
      {{"translate", "--max-strings=-5"},
       "Error: invalid argument \"-5\" for \"--max-strings\" flag: parsing \"-5\": invalid "
       "syntax\n"},
      {{"profile", "use"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"profile", "use", "a", "b"}, "Error: accepts 1 arg(s), received 2\n"},
      {{"completion", "install", "bash", "zsh"}, "Error: accepts at most 1 arg(s), received 2\n"},
      {{"logout", "-p", "work", "--all"},
       "Error: if any flags in the group [profile all] are set none of the others can be; [all "
       "profile] were all set\n"},
      {{"config", "extra"},
       "Error: Configuration file not found: .velkorin.yml\nSuggested fix: Run 'velkorin init' to "
       "create a configuration file.\n"},
      {{"status"},
       "Error: Failed to load configuration: Configuration file not found: .velkorin.yml\n"
       "Suggested fix: Run 'velkorin init' to create a configuration file.\n"},
      {{"completion", "install", "--shell", "tcsh"},
       "Error: unsupported shell \"tcsh\"\nSuggested fix: Supported shells are bash, zsh, fish "
       "and powershell.\n"},
  };
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = RunLine(c.args);
    EXPECT_EQ(o.status, 1);
    // Standard output stays empty: a failure does not print the usage there, so a script reading
    // the output gets nothing to misread.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

// Nobody cancelled: the block says what is missing, with the status of a run that did nothing.
TEST(RootTest, InitWithoutATerminalSaysItNeedsOne) {
  // RunLine sets only the output and error streams, so init has no terminal to ask on.
  Outcome o = RunLine({"init"});
  // The same status as a cancelled run, but the block below begins with "Error:" and not
  // "Cancelled:".
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "Error: velkorin init needs an interactive terminal to ask its questions.\n"
            "Suggested fix: Run it in a terminal, or write .velkorin.yml by hand as the README "
            "shows.\n");
}

TEST(RootTest, CommandsWithoutWorkOfTheirOwnShowTheirHelp) {
  Outcome completion = RunLine({"completion"});
  EXPECT_EQ(completion.status, 0);
  EXPECT_THAT(completion.out,
              StartsWith("Generate shell completion scripts or install shell completions for "
                         "your current shell.\n\nUsage:\n  velkorin completion [command]\n"));
  // Names are padded to the longest one plus a space. Here that is "powershell" with 10 letters,
  // so "bash" is followed by 7 spaces and "install" by 4.
  EXPECT_THAT(completion.out, HasSubstr("\n  bash       Generate the autocompletion script for "
                                        "bash\n"));
  EXPECT_THAT(completion.out, HasSubstr("\n  install    Install shell completions\n"));
  Outcome profile = RunLine({"profile"});
  EXPECT_EQ(profile.status, 0);
  EXPECT_THAT(profile.out,
              HasSubstr("Usage:\n  velkorin profile [flags]\n  velkorin profile [command]\n"));
  // Here the longest name has 4 letters, so "list" is followed by one space and "use" by two.
  EXPECT_THAT(profile.out, HasSubstr("\n  list List all profiles\n"
                                     "  use  Switch to a different profile\n"));
  Outcome install = RunLine({"completion", "install", "--help"});
  EXPECT_THAT(install.out,
              HasSubstr("Usage:\n  velkorin completion install [shell] [flags]\n\nFlags:\n"
                        "      --shell string   shell to install completions for (auto, bash, "
                        "zsh, fish, powershell) (default \"auto\")\n"));
}

// One command line and whether the notifier must be called for it.
struct NoticeCase {
  std::vector<std::string> args;
  bool notified;
};

TEST(RootTest, UpdateNoticeRunsOnlyBeforeCommandsThatMayShowIt) {
  // Bare "profile" gets the notice although it only prints its help, because it is a sub-command
  // that runs. "nosuch" and "profile use" get none: the unknown name and the missing argument are
  // refused before the hook is reached. "--json=false" counts as no JSON output.
  const NoticeCase kCases[] = {
      {{"status"}, true},
      {{"status", "--json=false"}, true},
      {{"--debug", "translate"}, true},
      {{"profile", "list"}, true},
      {{"profile"}, true},
      {{"status", "--json"}, false},
      {{"whoami", "--json"}, false},
      {{"translate", "--json"}, false},
      {{"translate", "--help"}, false},
      {{}, false},
      {{"-v"}, false},
      {{"--help"}, false},
      {{"help"}, false},
      {{"help", "status"}, false},
      {{"completion"}, false},
      {{"completion", "bash"}, false},
      {{"completion", "install", "zsh"}, false},
      {{"nosuch"}, false},
      {{"profile", "use"}, false},
  };
  for (const NoticeCase& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> asked;
    // Stands in for the real notifier: it records the call and prints a line whose place in the
    // output can be checked. The exit status is not compared, as "status", for one, fails without
    // a configuration file.
    Outcome o = RunLine(c.args, [&](const platform::Context& ctx, std::ostream& out) {
      EXPECT_FALSE(ctx.Done());
      asked.push_back("notice");
      out << "A new release is out\n";
      return clierror::Status{};
    });
    // Exactly one call, so a hook that ran twice for a nested command such as "profile list" would
    // fail here.
    EXPECT_EQ(asked.size(), c.notified ? 1u : 0u);
    // StartsWith proves the order as well: the notice comes before anything the command itself
    // prints.
    if (c.notified)
      EXPECT_THAT(o.out, StartsWith("A new release is out\n"));
    else
      EXPECT_THAT(o.out, Not(HasSubstr("A new release")));
  }
  EXPECT_FALSE(ShouldCheckForUpdates(nullptr));
}

TEST(RootTest, OnlyCommandsThatReadProjectFilesNeedThePackageTables) {
  std::unique_ptr<cli::Command> root = NewRootCommand();
  root->EnsureHelpCommand();  // added when a command line runs
  struct Case {
    std::vector<std::string> args;
    bool needs;
  };
  // The empty list finds the root itself. "help translate" finds the help command, with
  // "translate" left as its argument, and so needs no tables, while "translate" alone does.
  const Case kCases[] = {
      {{}, false},
      {{"help"}, false},
      {{"help", "translate"}, false},
      {{"completion"}, false},
      {{"completion", "bash"}, false},
      {{"status"}, true},
      {{"translate"}, true},
      {{"init"}, true},
      {{"config"}, true},
      {{"profile", "list"}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto found = root->Find(c.args);
    // An ASSERT, because the next line reads the result, which is there only if the command was
    // found.
    ASSERT_TRUE(found) << found.error().Text();
    // Asks the predicate directly and runs nothing, so no project files are needed.
    EXPECT_EQ(NeedsPackageTables(found->first), c.needs);
  }
  EXPECT_FALSE(NeedsPackageTables(nullptr));
}

TEST(RootTest, ExitStatusesStayWithinOneTo255AndChildStatusTwoIsNoCancellation) {
  struct Case {
    clierror::Error error;
    int status;
    std::string err;
  };
  // Makes the error of a child process that ended with an exit status or by a signal. The prefix
  // goes in front of the text, giving "tool failed: exit status".
  auto child = [](int status, int signal) {
    return clierror::Prefix(
        "tool failed",
        clierror::WithDetail("exit status",
                             std::make_shared<clierror::ChildExitDetail>(status, signal)));
  };
  // 256 lies outside 1..255 and becomes 1; a system that keeps only the low eight bits would
  // report it as 0, a success. A child ended by signal 9 gives 128 + 9 = 137. A child's status 2
  // is passed on but still printed as "Error:", and only a real cancellation prints "Cancelled:"
  // with the same status.
  const Case kCases[] = {
      {clierror::New("too big", {clierror::WithExitCode(256)}), 1, "Error: too big\n"},
      {child(2, 0), 2, "Error: tool failed: exit status\n"},
      {child(0, 9), 137, "Error: tool failed: exit status\n"},
      {clierror::Cancelled("", {clierror::WithSuggestion(clierror::kRerunWhenReady)}), 2,
       "Cancelled: The command was cancelled.\nSuggested fix: Re-run the command when you're "
       "ready to continue.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    // Adds a command that does nothing but return the case's error, so the error takes the normal
    // way through Execute and RunCommandLine.
    Outcome o = RunLine({"fail"}, {}, [&](cli::Command& root) {
      cli::CommandSpec def;
      def.use = "fail";
      // Holds `c` by reference, which is fine because RunLine destroys the root before the loop
      // moves to the next case.
      def.run = [&](cli::Command&, const std::vector<std::string>&) {
        return clierror::Status(clierror::Fail(c.error));
      };
      root.AddCommand(std::make_unique<cli::Command>(std::move(def)));
    });
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST(RootTest, OutputThatCannotBeWrittenIsAFailure) {
  std::ostringstream out;
  // With badbit set every write to the stream fails, as it would on a full disk or a closed pipe.
  out.setstate(std::ios::badbit);
  std::ostringstream err;
  std::unique_ptr<cli::Command> root = NewRootCommand();
  root->SetStreams(platform::IOStreams{.out = &out, .err = &err});
  // The version command itself returns success; the 1 comes from the check of the stream after it.
  // Standard error is a separate stream, so the message still gets through.
  EXPECT_EQ(RunCommandLine(*root, {"--version"}), 1);
  EXPECT_EQ(err.str(), "Error: failed to write to standard output\n");
}

// Gives an empty string when the file cannot be opened, so a caller has to check for that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RootTest, HelpHeadingsComeFromTheChosenCatalog) {
  const std::string english =
      ReadFile(std::string(VELKORIN_SOURCE_DIR) + "/src/i18n/catalogs/en.json");
  // Stops here if the catalog was not found, instead of failing later on missing headings.
  ASSERT_FALSE(english.empty());
  // Holds just the five messages that the German case looks for.
  const std::string german = R"([
    {"id": "cobra.usage", "translation": "Verwendung:"},
    {"id": "cobra.available_commands", "translation": "Verfügbare Befehle:"},
    {"id": "cobra.flags", "translation": "Optionen:"},
    {"id": "cobra.help_flag", "translation": "Hilfe für {{.CommandName}}"},
    {"id": "cobra.additional_help", "translation": "\"{{.CommandPath}} [Befehl] --help\" mehr."}
  ])";
  struct Case {
    std::string language;
    std::vector<std::string> expected;
  };
  // "de" must find the catalog named de-DE.json. "xx" has no catalog and must end up with the
  // English headings, without a warning.
  const Case kCases[] = {
      {"de",
       {"\n\nVerwendung:\n  velkorin [flags]\n", "\n\nVerfügbare Befehle:\n", "\n\nOptionen:\n",
        "Hilfe für velkorin\n", "\n\n\"velkorin [Befehl] --help\" mehr.\n"}},
      {"xx",
       {"\n\nUsage:\n  velkorin [flags]\n", "\n\nAvailable Commands:\n", "\n\nFlags:\n",
        "help for velkorin\n"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.language);
    // Overriding the seams with their own value changes nothing yet; it makes sure they are put
    // back at the end of each round. The functions set below refer to `c` and must not stay in
    // place after it.
    platform::ScopedOverride seams(i18n::seams(), i18n::seams());
    i18n::seams().lookup_env = [&](std::string_view name) {
      // Other variables read as empty, so the language settings of the machine running the test
      // have no influence.
      return name == "VELKORIN_LANG" ? c.language : std::string();
    };
    i18n::seams().catalog_files = [&] {
      return std::vector<i18n::CatalogFile>{{"de-DE.json", german}, {"en.json", english}};
    };
    std::ostringstream warnings;
    // Must come after the seams are set and before RunLine, since NewRootCommand looks up its
    // texts while it builds the tree.
    i18n::Init(warnings);
    EXPECT_EQ(warnings.str(), "");
    Outcome o = RunLine({});
    EXPECT_EQ(o.status, 0);
    // Only parts are compared, as the rest of the help is not what differs between the catalogs.
    for (const std::string& part : c.expected) EXPECT_THAT(o.out, HasSubstr(part));
  }
}

}  // namespace
}  // namespace velkorin
