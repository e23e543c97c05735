/*
 * Runs whole command lines through a small command tree and checks what came of them. Hooks and
 * run functions write into a shared Record, while output goes to two string streams, so a test can
 * tell a run, an error, a help text and a version line apart. Tables of argument lists cover
 * successful runs, errors and help; the remaining tests look at hook order, typed access to flags
 * and the listing of commands and flags. Parsed values stay in the tree after a run, which is why
 * the table tests build a new one for each row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cli/args.h"
#include "cli/command.h"

namespace velkorin::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// What the run of a command saw, and the order in which hooks and runs happened.
struct Record {
  // Entries have the form "name:command path", such as "root-pre:app serve", in the order the
  // calls happened.
  std::vector<std::string> events;
  // Stays empty until a run function is called, which is how the tests see that nothing ran.
  std::string ran;
  std::vector<std::string> args;
  // Flag values as text under their long names, taken at the moment of the run.
  std::map<std::string, std::string> values;
};

// A small tree exercising every feature of the parser:
//   app [--debug] [-c/--config string] (version 1.2.3)
//     serve (alias s): -p/--port uint, --host string, -y/--yes, -n/--dry-run, -t/--tag strings
//     group (no run, no arguments, own persistent pre-run): list, use <name> (exactly one)
//     pair: --alpha, --beta (mutually exclusive), 1 to 2 arguments
//     secret (hidden)
class Tree {
 public:
  // The hooks and run functions installed here capture this, and the streams are passed by
  // address, so a Tree has to stay where it was built.
  Tree() {
    root_ = std::make_unique<Command>(CommandSpec{
        .use = "app",
        .short_help = "An app",
        .persistent_pre_run = Hook("root-pre"),
        .run = Run(),
        .version = "1.2.3",
    });
    // Declared as persistent on the root, so that the cases can give them before or after a
    // sub-command's name.
    root_->PersistentFlags().Bool("debug", '\0', false, "debug output");
    root_->PersistentFlags().String("config", 'c', "", "config file");

    Command& serve = root_->AddCommand(std::make_unique<Command>(
        CommandSpec{.use = "serve", .aliases = {"s"}, .short_help = "Serve", .run = Run()}));
    serve.Flags().Uint("port", 'p', 0, "port");
    serve.Flags().String("host", '\0', "", "host");
    serve.Flags().Bool("yes", 'y', false, "yes");
    serve.Flags().Bool("dry-run", 'n', false, "dry run");
    // The non-empty default lets the cases tell an untouched list, [default], from one whose
    // default was replaced.
    serve.Flags().StringList("tag", 't', {"default"}, "tags");

    // Has no run function, so naming it alone shows its help. Its own pre-run hook lets a test see
    // which of two hooks is chosen for a command below it.
    Command& group = root_->AddCommand(std::make_unique<Command>(CommandSpec{
        .use = "group",
        .short_help = "Group",
        .args = NoArgs(),
        .persistent_pre_run = Hook("group-pre"),
    }));
    group.AddCommand(std::make_unique<Command>(
        CommandSpec{.use = "list", .short_help = "List", .args = NoArgs(), .run = Run()}));
    group.AddCommand(std::make_unique<Command>(
        CommandSpec{.use = "use <name>", .short_help = "Use", .args = ExactArgs(1), .run = Run()}));

    Command& pair = root_->AddCommand(std::make_unique<Command>(
        CommandSpec{.use = "pair", .short_help = "Pair", .args = RangeArgs(1, 2), .run = Run()}));
    pair.Flags().Bool("alpha", '\0', false, "a");
    pair.Flags().Bool("beta", '\0', false, "b");
    pair.MarkFlagsMutuallyExclusive({"alpha", "beta"});

    // Runs like the others when named; only listings and suggestions treat it differently.
    root_->AddCommand(std::make_unique<Command>(
        CommandSpec{.use = "secret", .short_help = "Secret", .hidden = true, .run = Run()}));

    // Both streams are captured, so the tests can also require that nothing was printed.
    root_->SetStreams(platform::IOStreams{.in = nullptr, .out = &out_, .err = &err_});
  }

  clierror::Status Execute(const std::vector<std::string>& args) { return root_->Execute(args); }
  Command& root() { return *root_; }
  Record& record() { return record_; }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  RunFunc Hook(std::string name) {
    // The name is captured by value because the parameter is gone by the time the hook runs. The
    // path recorded is that of the command being run, not of the one that declared the hook.
    return [this, name](Command& cmd, const std::vector<std::string>&) -> clierror::Status {
      record_.events.push_back(name + ":" + cmd.CommandPath());
      return {};
    };
  }
  RunFunc Run() {
    return [this](Command& cmd, const std::vector<std::string>& args) -> clierror::Status {
      record_.events.push_back("run:" + cmd.CommandPath());
      record_.ran = cmd.CommandPath();
      record_.args = args;
      // Local and inherited flags go into one map, so a case for "serve" can also check the root's
      // "debug".
      for (Flag* f : cmd.LocalFlags()) record_.values[f->name()] = f->ValueText();
      for (Flag* f : cmd.InheritedFlags()) record_.values[f->name()] = f->ValueText();
      return {};
    };
  }

  std::unique_ptr<Command> root_;
  Record record_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// One successful command line. Arguments must match in full, but only the flags listed in values
// are compared, so a row names just those it is about.
struct RunCase {
  std::vector<std::string> argv;
  std::string ran;
  std::vector<std::string> args;
  std::map<std::string, std::string> values;
};

TEST(ParserTest, RunsTheNamedCommandWithItsFlagsAndArguments) {
  // In "-ynp9 x" the booleans y and n take no value, p takes the rest of the cluster, 9, and x
  // remains an argument. A flag that needs a value takes the next word even if it looks like a
  // flag, so "--host -h" sets host to "-h" and shows no help. After "--" all words are arguments,
  // which leaves port at 0, while a lone "-" is an ordinary argument. Leading zeros do not change
  // the base: "007" reads back as 7.
  const RunCase kCases[] = {
      {{}, "app", {}, {{"debug", "false"}}},
      {{"serve", "--port", "8080"}, "app serve", {}, {{"port", "8080"}}},
      {{"serve", "--port=8080"}, "app serve", {}, {{"port", "8080"}}},
      {{"serve", "-p8080"}, "app serve", {}, {{"port", "8080"}}},
      {{"serve", "-p", "8080"}, "app serve", {}, {{"port", "8080"}}},
      {{"serve", "-p=8080"}, "app serve", {}, {{"port", "8080"}}},
      {{"serve", "--port", "007"}, "app serve", {}, {{"port", "7"}}},
      {{"serve", "--port", "18446744073709551615"},
       "app serve",
       {},
       {{"port", "18446744073709551615"}}},
      {{"serve", "-yn"}, "app serve", {}, {{"yes", "true"}, {"dry-run", "true"}}},
      {{"serve", "-ynp", "9"}, "app serve", {}, {{"yes", "true"}, {"port", "9"}}},
      {{"serve", "-ynp9", "x"}, "app serve", {"x"}, {{"dry-run", "true"}, {"port", "9"}}},
      {{"serve", "--yes=false"}, "app serve", {}, {{"yes", "false"}}},
      {{"serve", "-y=0"}, "app serve", {}, {{"yes", "false"}}},
      {{"serve", "--host", "-h"}, "app serve", {}, {{"host", "-h"}}},
      {{"serve", "--host="}, "app serve", {}, {{"host", ""}}},
      {{"serve", "a", "-", "b"}, "app serve", {"a", "-", "b"}, {}},
      {{"serve", "--", "--port", "x", "-y"}, "app serve", {"--port", "x", "-y"}, {{"port", "0"}}},
      {{"serve", "--tag", "a,b", "-t", "c"}, "app serve", {}, {{"tag", "[a,b,c]"}}},
      {{"serve"}, "app serve", {}, {{"tag", "[default]"}}},
      // Persistent flags of the root apply below it, before or after the sub-command's name.
      {{"--debug", "serve"}, "app serve", {}, {{"debug", "true"}}},
      {{"serve", "--debug"}, "app serve", {}, {{"debug", "true"}}},
      {{"-c", "serve", "serve"}, "app serve", {}, {{"config", "serve"}}},
      {{"--config=x", "serve"}, "app serve", {}, {{"config", "x"}}},
      // A flag the root does not know is passed over with its value while the command is found.
      {{"--host", "h", "serve"}, "app serve", {}, {{"host", "h"}}},
      {{"s", "-y"}, "app serve", {}, {{"yes", "true"}}},
      {{"group", "use", "work"}, "app group use", {"work"}, {}},
      {{"group", "list"}, "app group list", {}, {}},
      {{"pair", "--alpha", "x"}, "app pair", {"x"}, {{"alpha", "true"}, {"beta", "false"}}},
      {{"secret"}, "app secret", {}, {}},
  };
  for (const RunCase& c : kCases) {
    // Adds the argument list to a failure message, since all rows share the same assertions.
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    // A fresh tree for each row: flags keep their value and changed mark, so a reused list flag
    // would append to the previous row's items.
    Tree tree;
    clierror::Status st = tree.Execute(c.argv);
    // Stops at a failed run, because the record would hold nothing worth comparing.
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(tree.record().ran, c.ran);
    EXPECT_THAT(tree.record().args, ElementsAreArray(c.args));
    for (const auto& [name, value] : c.values) EXPECT_EQ(tree.record().values[name], value) << name;
    EXPECT_EQ(tree.out(), "");
    EXPECT_EQ(tree.err(), "");
  }
}

// A command line that must fail, with the complete error text, including line breaks and
// suggestions.
struct ErrorCase {
  std::vector<std::string> argv;
  std::string error;
};

// Errors come back as the returned status only; both streams have to stay empty, so printing the
// message is left to the caller.
TEST(ParserTest, ReturnsConventionalErrorsAndPrintsNothing) {
  // Suggestions ignore case, as "GROPU" leads to group, and leave out hidden commands, so
  // "secrets" gets none. In a cluster the message quotes the part from the failing letter on:
  // "-yx" reports "-x". The root's version shorthand is unknown on serve. 18446744073709551616 is
  // one more than the largest 64-bit value. The exclusive group counts flags that were given, not
  // their values, so "--alpha=false --beta" fails too, and it names them in the order of the group
  // rather than that of the command line.
  const ErrorCase kCases[] = {
      {{"nosuch"}, "unknown command \"nosuch\" for \"app\""},
      {{"serv"}, "unknown command \"serv\" for \"app\"\n\nDid you mean this?\n\tserve\n"},
      {{"GROPU"}, "unknown command \"GROPU\" for \"app\"\n\nDid you mean this?\n\tgroup\n"},
      {{"secrets"}, "unknown command \"secrets\" for \"app\""},
      {{"--debug", "nosuch"}, "unknown command \"nosuch\" for \"app\""},
      {{"serve", "--nosuch"}, "unknown flag: --nosuch"},
      {{"serve", "--nosuch=1"}, "unknown flag: --nosuch"},
      {{"--nosuch"}, "unknown flag: --nosuch"},
      {{"serve", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"serve", "-yx"}, "unknown shorthand flag: 'x' in -x"},
      {{"serve", "-v"}, "unknown shorthand flag: 'v' in -v"},
      {{"serve", "--port"}, "flag needs an argument: --port"},
      {{"serve", "-p"}, "flag needs an argument: 'p' in -p"},
      {{"serve", "-yp"}, "flag needs an argument: 'p' in -p"},
      {{"serve", "--port", "abc"},
       "invalid argument \"abc\" for \"-p, --port\" flag: parsing \"abc\": invalid syntax"},
      {{"serve", "--port", "0x10"},
       "invalid argument \"0x10\" for \"-p, --port\" flag: parsing \"0x10\": invalid syntax"},
      {{"serve", "--port=-1"},
       "invalid argument \"-1\" for \"-p, --port\" flag: parsing \"-1\": invalid syntax"},
      {{"serve", "--port", "+1"},
       "invalid argument \"+1\" for \"-p, --port\" flag: parsing \"+1\": invalid syntax"},
      {{"serve", "--port", ""},
       "invalid argument \"\" for \"-p, --port\" flag: parsing \"\": invalid syntax"},
      {{"serve", "--port", "18446744073709551616"},
       "invalid argument \"18446744073709551616\" for \"-p, --port\" flag: parsing "
       "\"18446744073709551616\": value out of range"},
      {{"serve", "--yes=maybe"},
       "invalid argument \"maybe\" for \"-y, --yes\" flag: parsing \"maybe\": invalid syntax"},
      {{"--debug=2"}, "invalid argument \"2\" for \"--debug\" flag: parsing \"2\": invalid syntax"},
      {{"serve", "---x"}, "bad flag syntax: ---x"},
      {{"serve", "--=x"}, "bad flag syntax: --=x"},
      {{"group", "nosuch"}, "unknown command \"nosuch\" for \"app group\""},
      {{"group", "lis"},
       "unknown command \"lis\" for \"app group\"\n\nDid you mean this?\n\tlist\n"},
      {{"group", "list", "extra"}, "unknown command \"extra\" for \"app group list\""},
      {{"group", "use"}, "accepts 1 arg(s), received 0"},
      {{"group", "use", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"pair"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"pair", "--beta", "--alpha", "x"},
       "if any flags in the group [alpha beta] are set none of the others can be; [alpha beta] "
       "were all set"},
      {{"pair", "--alpha=false", "--beta", "x"},
       "if any flags in the group [alpha beta] are set none of the others can be; [alpha beta] "
       "were all set"},
      {{"help", "nosuch"}, "unknown command \"nosuch\" for \"app\""},
  };
  for (const ErrorCase& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Tree tree;
    clierror::Status st = tree.Execute(c.argv);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
    // No run function may be reached. Hooks are not checked here, because the exclusive group
    // check fails only after they have run.
    EXPECT_EQ(tree.record().ran, "");
    EXPECT_EQ(tree.out(), "");
    EXPECT_EQ(tree.err(), "");
  }
}

// Pins the order of the steps: argument check, persistent pre-run, exclusive group check, run.
// Each block stops at a different point and compares the events recorded until then.
TEST(ParserTest, HooksRunAfterArgumentChecksAndBeforeTheExclusiveGroupCheck) {
  {
    Tree tree;
    ASSERT_TRUE(tree.Execute({"serve", "-y"}));
    // The command has no pre-run of its own, so the root's is used and receives the sub-command.
    EXPECT_THAT(tree.record().events, ElementsAre("root-pre:app serve", "run:app serve"));
  }
  {
    // The nearest persistent pre-run replaces those further up.
    Tree tree;
    ASSERT_TRUE(tree.Execute({"group", "list"}));
    EXPECT_THAT(tree.record().events,
                ElementsAre("group-pre:app group list", "run:app group list"));
  }
  {
    Tree tree;
    // The required argument is missing, so the run fails before group's hook is called.
    EXPECT_FALSE(tree.Execute({"group", "use"}));
    EXPECT_THAT(tree.record().events, IsEmpty());
  }
  {
    Tree tree;
    // One argument satisfies the 1 to 2 range, so the hook runs first and the flag conflict stops
    // the command afterwards.
    EXPECT_FALSE(tree.Execute({"pair", "--alpha", "--beta", "x"}));
    EXPECT_THAT(tree.record().events, ElementsAre("root-pre:app pair"));
  }
}

TEST(ParserTest, AFailingHookStopsTheRun) {
  Tree tree;
  // Replaces the hook of this tree only, before Execute reads it. The new hook records nothing, so
  // the test relies on the error text and on ran.
  tree.root().def().persistent_pre_run = [](Command&, const std::vector<std::string>&) {
    // Spelled out as a Status because the lambda declares no return type and would otherwise
    // return what Fail gives.
    return clierror::Status(clierror::Fail(clierror::Plain("hook failed")));
  };
  clierror::Status st = tree.Execute({"serve"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "hook failed");
  EXPECT_EQ(tree.record().ran, "");
}

TEST(ParserTest, HelpIsShownInsteadOfRunning) {
  struct HelpCase {
    std::vector<std::string> argv;
    std::string usage_line;
    // The hooks expected to run; a help flag leaves this empty, as does a command without a run
    // function.
    std::vector<std::string> events;
  };
  // The help sub-command is a command like the others: the root's pre-run runs before it.
  const HelpCase kCases[] = {
      {{"--help"}, "  app [flags]\n", {}},
      {{"-h"}, "  app [flags]\n", {}},
      {{"-h", "serve"}, "  app serve [flags]\n", {}},
      {{"serve", "--help"}, "  app serve [flags]\n", {}},
      {{"serve", "-yh"}, "  app serve [flags]\n", {}},
      {{"group"}, "  app group [command]\n", {}},
      {{"group", "--help", "nosuch"}, "  app group [command]\n", {}},
      {{"help"}, "  app [flags]\n", {"root-pre:app help"}},
      {{"help", "serve"}, "  app serve [flags]\n", {"root-pre:app help"}},
      {{"help", "group", "use"}, "  app group use <name> [flags]\n", {"root-pre:app help"}},
  };
  for (const HelpCase& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Tree tree;
    ASSERT_TRUE(tree.Execute(c.argv));
    EXPECT_THAT(tree.record().events, ElementsAreArray(c.events));
    // Compares the usage heading and the line below it only, so the rest of the help text can
    // change freely.
    EXPECT_THAT(tree.out(), HasSubstr("Usage:\n" + c.usage_line));
    EXPECT_EQ(tree.err(), "");
  }
}

TEST(ParserTest, VersionFlagPrintsTheVersionLine) {
  Tree tree;
  ASSERT_TRUE(tree.Execute({"-v"}));
  EXPECT_EQ(tree.out(), "app version 1.2.3\n");
  // The version is printed without any hook or run function being called.
  EXPECT_THAT(tree.record().events, IsEmpty());
}

// Reads the flags after the run through the command itself, including the errors for an unknown
// name and for a wrong type.
TEST(ParserTest, FlagsReadBackByNameAndType) {
  Tree tree;
  ASSERT_TRUE(tree.Execute({"serve", "-p", "5", "--debug"}));
  // Yields the same command object that Execute has just run, so its parsed values are still
  // there. The tree owns it.
  Command& serve = *tree.root().Find({"serve"})->first;
  EXPECT_EQ(serve.GetUint("port").value(), 5u);
  // Declared on the root but read through serve, so access by name also covers inherited flags.
  EXPECT_TRUE(serve.GetBool("debug").value());
  EXPECT_TRUE(serve.Changed("port"));
  EXPECT_FALSE(serve.Changed("host"));
  // An undeclared name counts as unchanged here, while the typed getters report it as an error.
  EXPECT_FALSE(serve.Changed("nosuch"));
  EXPECT_EQ(serve.GetBool("nosuch").error().Text(), "flag accessed but not defined: nosuch");
  EXPECT_EQ(serve.GetString("port").error().Text(),
            "trying to get string value of flag of type uint");
  // A flag that was not given reads back as its default.
  EXPECT_EQ(serve.GetStringList("tag").value(), std::vector<std::string>{"default"});
}

TEST(ParserTest, TreeExposesWhatCompletionScriptsNeed) {
  Tree tree;
  // Nothing is executed in this test, so the help command, and further down the help flag, are
  // requested explicitly before the lists are read.
  tree.root().EnsureHelpCommand();
  std::vector<std::string> names;
  for (Command* c : tree.root().SortedCommands()) names.push_back(c->Name());
  // Sorted by name rather than in the order added, with the hidden command still included.
  EXPECT_THAT(names, ElementsAre("group", "help", "pair", "secret", "serve"));
  Command& serve = *tree.root().Find({"serve"})->first;
  serve.Flags().Bool("internal", '\0', false, "not shown").set_hidden(true);
  serve.EnsureHelpFlag();
  std::vector<std::string> flags;
  for (Flag* f : serve.LocalFlags()) {
    // Encodes the two properties in the name: "(hidden)" for a hidden flag and "=" for one that
    // needs a value, so port becomes "port=" and yes stays as it is.
    flags.push_back(f->name() + (f->hidden() ? "(hidden)" : "") + (f->TakesValue() ? "=" : ""));
  }
  // The root's debug and config are absent, because the local list leaves out inherited flags.
  EXPECT_THAT(flags,
              ElementsAre("dry-run", "help", "host=", "internal(hidden)", "port=", "tag=", "yes"));
  EXPECT_TRUE(tree.root().Find({"secret"})->first->def().hidden);
  EXPECT_TRUE(tree.root().Find({"help"})->first->IsHelpCommand());
  // The help command can be found by name and yet does not count as available, so code that
  // filters on availability has to treat it separately.
  EXPECT_FALSE(tree.root().Find({"help"})->first->IsAvailableCommand());
}

}  // namespace
}  // namespace velkorin::cli
