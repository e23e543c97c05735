// A tree of commands with typed flags, argument rules, pre-run hooks and help, and the parser
// that runs a command line against it. General: nothing here knows any particular program.
//
// A command line runs in this order:
//  1. the sub-command is found by walking the words that are not flags or flag values
//     (an unknown first word of a root with sub-commands is an "unknown command" error);
//  2. the flags that apply to it are parsed: its own, its own persistent ones and those its
//     ancestors declared persistent (the nearest declaration of a name wins);
//  3. with --help set, its help is printed and nothing runs; with a version set on the command
//     and --version given, the version line is printed;
//  4. its positional arguments are checked against its argument rule;
//  5. a command that does not run by itself prints its help and stops;
//  6. the persistent pre-run of the nearest command on the way to the root that has one runs,
//     then the command's own pre-run;
//  7. mutually exclusive flag groups are checked, and the command runs.
// Every failure comes back as an error value; the parser itself prints neither errors nor usage.
// Help goes to the command's output stream.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/flags.h"
#include "cli/usage.h"
#include "clierror/error.h"
#include "platform/context.h"
#include "platform/iostreams.h"

namespace velkorin::cli {

class Command;

/// What a command does with its positional arguments (flags removed).
using RunFunc = std::function<clierror::Status(Command& cmd, const std::vector<std::string>& args)>;
/// Checks the positional arguments of a command; see args.h for the common rules.
using ArgsRule =
    std::function<clierror::Status(const Command& cmd, const std::vector<std::string>& args)>;

/// The description of one command.
struct CommandSpec {
  /// The use line: the command's name, then how its arguments are written ("use <name>").
  std::string use{};
  /// Other names the command answers to.
  std::vector<std::string> aliases{};
  std::string short_help{};
  std::string long_help{};
  /// Shown under the examples heading as given (indent it yourself).
  std::string example{};
  /// Left out of command lists, help and suggestions; it still runs.
  bool hidden = false;
  /// The positional arguments a shell may complete (not checked unless a rule does).
  std::vector<std::string> valid_args{};
  /// Unset: any arguments, except that a root with sub-commands refuses an unknown first word.
  ArgsRule args{};
  /// Runs before this command and every descendant that has no persistent pre-run of its own.
  RunFunc persistent_pre_run{};
  /// Runs before this command only.
  RunFunc pre_run{};
  /// Unset: the command does not run by itself and shows its help.
  RunFunc run{};
  /// Non-empty: the command gets a --version flag (-v when free) printing "<name> version <v>".
  std::string version{};
};

/// One command of a tree. The tree owns its sub-commands; a command knows its parent.
class Command {
 public:
  explicit Command(CommandSpec def);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  /// The description given at construction; change it before the command line runs.
  CommandSpec& def() { return def_; }
  const CommandSpec& def() const { return def_; }

  /// Adds `child` as a sub-command and returns it; the tree owns its commands.
  Command& AddCommand(std::unique_ptr<Command> child);
  /// Sub-commands in the order they were added.
  std::vector<Command*> Commands() const;
  /// Sub-commands in name order (the order of every listing).
  std::vector<Command*> SortedCommands() const;
  /// The command this one was added to, or null for the root.
  Command* Parent() const { return parent_; }
  /// The top of the tree.
  Command& Root();
  const Command& Root() const;

  /// The first word of the use line.
  std::string Name() const;
  /// The names from the root down to this command, joined by blanks.
  std::string CommandPath() const;
  /// The parent's path, this command's use line, and " [flags]" when it has flags to show.
  std::string UseLine() const;
  /// "name, alias, alias".
  std::string NameAndAliases() const;

  /// Whether the command does work by itself (it has a run).
  bool Runnable() const { return static_cast<bool>(def_.run); }
  bool HasSubCommands() const { return !children_.empty(); }
  /// The help sub-command that the parser added to the root.
  bool IsHelpCommand() const;
  /// Shown in lists: not hidden, not the parser's help command, and runnable or with shown
  /// sub-commands.
  bool IsAvailableCommand() const;
  /// Whether some sub-command is shown in lists.
  bool HasAvailableSubCommands() const;

  /// Flags this command declares for itself alone.
  FlagSet& Flags() { return flags_; }
  const FlagSet& Flags() const { return flags_; }
  /// Flags this command declares for itself and every descendant.
  FlagSet& PersistentFlags() { return persistent_flags_; }
  const FlagSet& PersistentFlags() const { return persistent_flags_; }

  /// The flag of that name that applies to this command (own, own persistent, then the
  /// ancestors' persistent ones, nearest first), or null.
  Flag* LookupFlag(std::string_view name) const;
  /// As LookupFlag, by shorthand.
  Flag* LookupShorthand(char shorthand) const;
  /// The flags this command declares (persistent ones included), in name order.
  std::vector<Flag*> LocalFlags() const;
  /// The persistent flags of its ancestors that it inherits (not shadowed), in name order.
  std::vector<Flag*> InheritedFlags() const;
  /// Whether LocalFlags / InheritedFlags hold a flag that is not hidden.
  bool HasAvailableLocalFlags() const;
  bool HasAvailableInheritedFlags() const;

  /// Typed reads of a flag that applies to this command. A missing flag gives
  /// "flag accessed but not defined: <name>", a flag of another type
  /// "trying to get <type> value of flag of type <type>".
  clierror::Result<bool> GetBool(std::string_view name) const;
  clierror::Result<std::string> GetString(std::string_view name) const;
  clierror::Result<uint64_t> GetUint(std::string_view name) const;
  clierror::Result<std::vector<std::string>> GetStringList(std::string_view name) const;
  /// Whether the command line set the flag (false for a flag that does not apply).
  bool Changed(std::string_view name) const;

  /// At most one flag of `names` may be set on a command line (checked before the run).
  void MarkFlagsMutuallyExclusive(std::vector<std::string> names);
  /// The groups given to MarkFlagsMutuallyExclusive, in order.
  const std::vector<std::vector<std::string>>& MutuallyExclusiveGroups() const {
    return exclusive_groups_;
  }

  /// The streams of this command: its own when set, else its parent's; the process's
  /// streams when no command on the way to the root has any.
  void SetStreams(platform::IOStreams streams) { streams_ = streams; }
  const platform::IOStreams& Streams() const;
  /// The context runs and hooks receive; inherited like the streams, Background by default.
  void SetContext(platform::Context context) { context_ = std::move(context); }
  platform::Context Context() const;

  /// The usage layout of this command and its descendants that set none of their own.
  void SetUsageTemplate(UsageTemplate layout);
  /// This command's layout: its own, an ancestor's, else the English default.
  const UsageTemplate& GetUsageTemplate() const;
  /// The usage and help texts of this command in its layout (see usage.h).
  std::string UsageString() const;
  std::string HelpString() const;
  /// Writes HelpString to the output stream; fails when the stream does.
  clierror::Status Help() const;

  /// Adds the "help [command]" sub-command to a command with sub-commands (once).
  void EnsureHelpCommand();
  /// Adds a --help flag (-h when free) unless one applies already.
  void EnsureHelpFlag();
  /// Adds a --version flag (-v when free) when a version is set and none applies.
  void EnsureVersionFlag();

  /// The command that `args` name below this one and the arguments left for it.
  clierror::Result<std::pair<Command*, std::vector<std::string>>> Find(
      const std::vector<std::string>& args);

  /// Runs the command line `args` (without the program name) against this tree, from its root.
  clierror::Status Execute(const std::vector<std::string>& args);

 private:
  clierror::Status ExecuteFound(const std::vector<std::string>& args);
  Command* FindChild(std::string_view word) const;
  clierror::Result<std::vector<std::string>> ParseFlags(const std::vector<std::string>& args);
  // The error of a flag this command does not know, with the fix that names its help.
  clierror::Error UnknownFlagError(const std::string& text) const;
  clierror::Status CheckExclusiveGroups() const;

  CommandSpec def_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  Command* help_command_ = nullptr;
  FlagSet flags_;
  FlagSet persistent_flags_;
  std::vector<std::vector<std::string>> exclusive_groups_;
  std::optional<platform::IOStreams> streams_;
  std::optional<platform::Context> context_;
  std::shared_ptr<const UsageTemplate> usage_template_;
};

/// The parser's error for a word that names no sub-command of `cmd`:
/// `unknown command "x" for "<path>"`, followed by close names when there are any.
clierror::Error UnknownCommandError(const Command& cmd, std::string_view word);

/// The names of shown sub-commands close to `typed` (edit distance 2 or less, ignoring case, or
/// starting with it), in name order.
std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed);

}  // namespace velkorin::cli
