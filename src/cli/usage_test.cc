/*
 * Runs a small command tree with help arguments and compares the complete output, so padding,
 * blank lines and section order are checked along with the wording. The fixture builds a fresh
 * tree for each test and sends both streams to one string buffer. Help() clears that buffer,
 * executes the root and returns what was written. The tests cover the root, a leaf, a group with
 * translated headings and the help command itself.
 */
#include "cli/usage.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/args.h"
#include "cli/command.h"

namespace velkorin::cli {
namespace {

// Does nothing and succeeds; giving it to a command makes that command runnable, which adds the
// use line to its usage text.
clierror::Status Nothing(Command&, const std::vector<std::string>&) { return {}; }

// tool (runs; --name; persistent -V/--verbose)
//   alpha (alias a, example, -x)   beta-long   gamma (no run) > delta   zeta-hidden-long (hidden)
class UsageTest : public ::testing::Test {
 protected:
  UsageTest() {
    // The line breaks at the end of the long help exercise the trimming: the expected text has a
    // single blank line before the usage heading.
    root_ = std::make_unique<Command>(CommandSpec{.use = "tool",
                                                  .short_help = "A tool",
                                                  .long_help = "Tool does things.\n\n",
                                                  .run = Nothing});
    root_->Flags().String("name", '\0', "", "a name");
    // Being persistent, this flag is expected under Flags for the root but under Global Flags for
    // the commands below it.
    root_->PersistentFlags().Bool("verbose", 'V', false, "verbose output");
    Command& alpha = root_->AddCommand(std::make_unique<Command>(CommandSpec{
        .use = "alpha",
        .aliases = {"a"},
        .short_help = "Alpha things",
        .example = "  tool alpha -x",
        .run = Nothing,
    }));
    alpha.Flags().Bool("x", 'x', false, "x flag");
    // At 16 characters this name is longer than beta-long (9), so the list would come out wider if
    // hidden commands counted.
    root_->AddCommand(std::make_unique<Command>(CommandSpec{
        .use = "zeta-hidden-long", .short_help = "Hidden", .hidden = true, .run = Nothing}));
    // Has no run function, so its usage shows the [command] line without a [flags] line.
    Command& gamma = root_->AddCommand(std::make_unique<Command>(
        CommandSpec{.use = "gamma", .short_help = "Gamma group", .args = NoArgs()}));
    gamma.AddCommand(std::make_unique<Command>(
        CommandSpec{.use = "delta", .short_help = "Delta", .run = Nothing}));
    // Added after gamma but expected before it, which shows that the list follows the names and
    // not the order of insertion.
    root_->AddCommand(std::make_unique<Command>(
        CommandSpec{.use = "beta-long", .short_help = "Beta", .run = Nothing}));
    root_->SetStreams(platform::IOStreams{.out = &out_, .err = &out_});
  }

  std::string Help(const std::vector<std::string>& args) {
    // Drops the output of an earlier call, so the result belongs to this one alone.
    out_.str("");
    clierror::Status st = root_->Execute(args);
    EXPECT_TRUE(st);
    return out_.str();
  }

  std::unique_ptr<Command> root_;
  std::ostringstream out_;
};

TEST_F(UsageTest, RootListsSubCommandsPaddedToTheLongestShownNameAndTheClosingLine) {
  EXPECT_EQ(Help({"--help"}),
            "Tool does things.\n"
            "\n"
            "Usage:\n"
            "  tool [flags]\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  alpha     Alpha things\n"
            "  beta-long Beta\n"
            "  gamma     Gamma group\n"
            "  help      Help about any command\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for tool\n"
            "      --name string   a name\n"
            "  -V, --verbose       verbose output\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}

TEST_F(UsageTest, LeafCommandHasAliasesExamplesOwnAndGlobalFlagsButNoList) {
  EXPECT_EQ(Help({"help", "alpha"}),
            "Alpha things\n"
            "\n"
            "Usage:\n"
            "  tool alpha [flags]\n"
            "\n"
            "Aliases:\n"
            "  alpha, a\n"
            "\n"
            "Examples:\n"
            "  tool alpha -x\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for alpha\n"
            "  -x, --x      x flag\n"
            "\n"
            "Global Flags:\n"
            "  -V, --verbose   verbose output\n");
}

TEST_F(UsageTest, HeadingsComeFromTheLayoutAndTheClosingLineGetsThePath) {
  // Set on the root, yet expected in the help of gamma below it. The closing line holds the
  // placeholder twice to show that both places are filled.
  root_->SetUsageTemplate(UsageTemplate{
      .usage = "Verwendung:",
      .aliases = "Aliasse:",
      .examples = "Beispiele:",
      .available_commands = "Befehle:",
      .flags = "Optionen:",
      .global_flags = "Globale Optionen:",
      .additional_help = "Mehr mit \"{{.CommandPath}} [Befehl] --help\" ({{.CommandPath}}).",
  });
  EXPECT_EQ(Help({"gamma"}),
            "Gamma group\n"
            "\n"
            "Verwendung:\n"
            "  tool gamma [command]\n"
            "\n"
            "Befehle:\n"
            "  delta Delta\n"
            "\n"
            "Optionen:\n"
            "  -h, --help   help for gamma\n"
            "\n"
            "Globale Optionen:\n"
            "  -V, --verbose   verbose output\n"
            "\n"
            "Mehr mit \"tool gamma [Befehl] --help\" (tool gamma).\n");
}

TEST_F(UsageTest, ParsersOwnHelpCommandDescribesItself) {
  // The fixture adds no help command, so the one described here is supplied by Command.
  EXPECT_EQ(Help({"help", "help"}),
            "Help provides help for any command in the application.\n"
            "Simply type tool help [path to command] for full details.\n"
            "\n"
            "Usage:\n"
            "  tool help [command] [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for help\n"
            "\n"
            "Global Flags:\n"
            "  -V, --verbose   verbose output\n");
}

}  // namespace
}  // namespace velkorin::cli
