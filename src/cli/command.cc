/*
 * Holds a tree of commands and runs a command line against it. Execute starts at the root, answers
 * shell completion requests, adds the default help command and flags, and lets Find walk down to
 * the command that the words name. ExecuteFound then parses the remaining words, handles help and
 * version, checks the arguments and calls the hooks and the command itself. A parent owns its
 * children, which point back to it; flag, stream, context and usage layout lookups follow those
 * links upwards, so the nearest setting wins.
 */
#include "cli/command.h"

#include <algorithm>
#include <ostream>

#include "cli/args.h"
#include "cli/completion.h"
#include "platform/strings.h"

namespace velkorin::cli {

namespace {

using clierror::Fail;
using clierror::Plain;

std::vector<Flag*> SortedByName(std::vector<Flag*> flags) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return flags;
}

bool AnyVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden(); });
}

// A byte as a quoted character literal, the way parsers name a shorthand: 'x'.
std::string QuoteChar(char c) {
  // The quote and the backslash need a backslash of their own to stay readable inside the quotes.
  if (c == '\'' || c == '\\') return std::string("'\\") + c + "'";
  if (c >= 0x20 && c < 0x7f) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  // Without the cast a byte above 0x7f could be negative and index outside the digit table. The
  // byte 0xe6 becomes '\xe6'.
  unsigned char u = static_cast<unsigned char>(c);
  return std::string("'\\x") + kHex[u >> 4] + kHex[u & 0xf] + "'";
}

// How a flag is named in an invalid-value error: "-y, --yes" or "--target".
std::string FlagDisplayName(const Flag& f) {
  if (f.shorthand() != '\0') return std::string("-") + f.shorthand() + ", --" + f.name();
  return "--" + f.name();
}

// Passes success through and wraps a failure so that the message shows the value, the flag in both
// its forms and the flag's own reason.
clierror::Status SetFlag(Flag& f, std::string_view value) {
  clierror::Status st = f.Set(value);
  if (st) return st;
  return Fail(Plain("invalid argument " + platform::Quote(value) + " for " +
                    platform::Quote(FlagDisplayName(f)) + " flag: " + st.error().Text()));
}

// The index of the first word that may name a sub-command: words that are flags, and the word
// after a flag that takes a value, are passed over. A flag that this command does not know is
// taken to have a value, so that flags of a sub-command may come before the sub-command's name.
std::optional<size_t> FirstCommandWord(const Command& cmd, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") return std::nullopt;
    // With "--target=x" the value is inside the word, so the next word must not be skipped.
    bool has_value = s.find('=') != std::string::npos;
    if (s.starts_with("--") && !has_value) {
      const Flag* f = cmd.LookupFlag(std::string_view(s).substr(2));
      // Skips the value as well: in "--target x login", with a --target that takes a value, x is
      // passed over and login is found.
      if (!f || f->TakesValue()) ++i;
      continue;
    }
    // Only a single shorthand is looked up here. A longer group such as "-abc" is passed over by
    // itself, and the word after it is still considered.
    if (s.size() == 2 && s[0] == '-' && !has_value) {
      const Flag* f = cmd.LookupShorthand(s[1]);
      if (!f || f->TakesValue()) ++i;
      continue;
    }
    // An empty word and a lone "-" cannot name a sub-command.
    if (!s.empty() && s[0] != '-') return i;
  }
  return std::nullopt;
}

// Edit distance of two texts, compared without regard to ASCII case.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::string x = platform::AsciiLower(a);
  std::string y = platform::AsciiLower(b);
  // One row of the usual edit-distance table is enough: after round i, row[j] is the distance
  // between the first i characters of x and the first j of y. "hlep" against "help" gives 2,
  // because swapped letters count as two edits.
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      // Saved before it is overwritten, as it is the diagonal neighbour of the next column.
      size_t above = row[j];
      size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The fallback of Command::Streams when no command up to the root has streams; built once, on
// first use.
const platform::IOStreams& ProcessStreams() {
  static const platform::IOStreams streams = platform::IOStreams::System();
  return streams;
}

}  // namespace

Command::Command(CommandSpec def) : def_(std::move(def)) {}

// Takes ownership of the child. The returned reference stays valid as more children are added,
// because the vector holds pointers. The child keeps this command's address, so a command with
// children must not be moved.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

// Sorts a copy; the children themselves stay in the order they were added, which FindChild relies
// on for ties.
std::vector<Command*> Command::SortedCommands() const {
  std::vector<Command*> out = Commands();
  std::stable_sort(out.begin(), out.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

std::string Command::Name() const {
  std::string_view use = platform::TrimSpace(def_.use);
  // When there is no blank, find_first_of gives npos and substr takes the whole text. "help
  // [command]" gives "help".
  size_t end = use.find_first_of(" \t\n");
  return std::string(use.substr(0, end));
}

std::string Command::CommandPath() const {
  if (!parent_) return Name();
  return parent_->CommandPath() + " " + Name();
}

// Hidden flags do not count towards "[flags]", and a usage text that already contains it is not
// given a second one.
std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + def_.use : def_.use;
  bool has_flags = HasAvailableLocalFlags() || HasAvailableInheritedFlags();
  if (has_flags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::NameAndAliases() const {
  std::vector<std::string> names{Name()};
  names.insert(names.end(), def_.aliases.begin(), def_.aliases.end());
  return platform::Join(names, ", ");
}

// Compares identity, not the name, so it holds for a generated help command and for one the
// program supplied.
bool Command::IsHelpCommand() const { return parent_ && parent_->help_command_ == this; }

// A command that cannot run itself is available only through a descendant that is; the check
// recurses with HasAvailableSubCommands. Hiding a command also stops it from making its parent
// available.
bool Command::IsAvailableCommand() const {
  if (def_.hidden || IsHelpCommand()) return false;
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAvailableCommand(); });
}

// The command's own flags come first, then persistent flags from this command up to the root. A
// flag defined nearer therefore hides one of the same name further up.
Flag* Command::LookupFlag(std::string_view name) const {
  if (Flag* f = flags_.Lookup(name)) return f;
  for (const Command* c = this; c; c = c->parent_) {
    if (Flag* f = c->persistent_flags_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::LookupShorthand(char shorthand) const {
  if (Flag* f = flags_.LookupShorthand(shorthand)) return f;
  for (const Command* c = this; c; c = c->parent_) {
    if (Flag* f = c->persistent_flags_.LookupShorthand(shorthand)) return f;
  }
  return nullptr;
}

std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> out = flags_.All();
  for (Flag* f : persistent_flags_.All()) {
    // A persistent flag hidden by a plain one of the same name is left out, matching what
    // LookupFlag would find.
    if (!flags_.Lookup(f->name())) out.push_back(f);
  }
  return SortedByName(std::move(out));
}

std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  for (const Command* c = parent_; c; c = c->parent_) {
    for (Flag* f : c->persistent_flags_.All()) {
      // Keeps only flags that a lookup from this command really reaches, so one redefined lower
      // down is not listed as inherited.
      if (LookupFlag(f->name()) == f) out.push_back(f);
    }
  }
  return SortedByName(std::move(out));
}

bool Command::HasAvailableLocalFlags() const { return AnyVisible(LocalFlags()); }
bool Command::HasAvailableInheritedFlags() const { return AnyVisible(InheritedFlags()); }

namespace {

template <typename T>
clierror::Result<T> GetTyped(const Command& cmd, std::string_view name, FlagType type,
                             std::string_view type_name) {
  const Flag* f = cmd.LookupFlag(name);
  if (!f) return Fail(Plain("flag accessed but not defined: " + std::string(name)));
  // Checked before std::get, which would throw on the wrong type. The type name of a bool flag may
  // be empty, so the message fills in "bool".
  if (f->type() != type) {
    std::string actual(f->TypeName().empty() ? "bool" : f->TypeName());
    return Fail(
        Plain("trying to get " + std::string(type_name) + " value of flag of type " + actual));
  }
  return std::get<T>(f->value());
}

}  // namespace

clierror::Result<bool> Command::GetBool(std::string_view name) const {
  return GetTyped<bool>(*this, name, FlagType::kBool, "bool");
}
clierror::Result<std::string> Command::GetString(std::string_view name) const {
  return GetTyped<std::string>(*this, name, FlagType::kString, "string");
}
clierror::Result<uint64_t> Command::GetUint(std::string_view name) const {
  return GetTyped<uint64_t>(*this, name, FlagType::kUint, "uint");
}
clierror::Result<std::vector<std::string>> Command::GetStringList(std::string_view name) const {
  return GetTyped<std::vector<std::string>>(*this, name, FlagType::kStringList, "strings");
}

// A name that no flag has counts as not changed, so a misspelt name in an exclusive group raises
// no error and simply never matches.
bool Command::Changed(std::string_view name) const {
  const Flag* f = LookupFlag(name);
  return f && f->changed();
}

void Command::MarkFlagsMutuallyExclusive(std::vector<std::string> names) {
  exclusive_groups_.push_back(std::move(names));
}

const platform::IOStreams& Command::Streams() const {
  for (const Command* c = this; c; c = c->parent_) {
    if (c->streams_) return *c->streams_;
  }
  return ProcessStreams();
}

platform::Context Command::Context() const {
  for (const Command* c = this; c; c = c->parent_) {
    if (c->context_) return *c->context_;
  }
  return platform::Context::Background();
}

void Command::SetUsageTemplate(UsageTemplate layout) {
  usage_template_ = std::make_shared<const UsageTemplate>(std::move(layout));
}

// The nearest layout up the tree applies; without one, a default-built layout shared by all
// commands is used. The reference to a command's own layout lasts only until SetUsageTemplate
// replaces it.
const UsageTemplate& Command::GetUsageTemplate() const {
  for (const Command* c = this; c; c = c->parent_) {
    if (c->usage_template_) return *c->usage_template_;
  }
  static const UsageTemplate english;
  return english;
}

std::string Command::UsageString() const { return RenderUsage(*this, GetUsageTemplate()); }
std::string Command::HelpString() const { return RenderHelp(*this, GetUsageTemplate()); }

clierror::Status Command::Help() const {
  std::ostream* out = Streams().out;
  if (!out) return Fail(Plain("no output stream for help"));
  *out << HelpString();
  // Flushing first brings out write errors that buffering would hide, so the check below sees
  // them.
  out->flush();
  if (!*out) return Fail(Plain("failed to write help for " + platform::Quote(CommandPath())));
  return {};
}

// Safe to repeat: it does nothing once a help command is known or when there are no sub-commands.
// A child already named "help" is adopted instead of adding a second one.
void Command::EnsureHelpCommand() {
  if (help_command_ || !HasSubCommands()) return;
  for (const auto& c : children_) {
    if (c->Name() == "help") {
      help_command_ = c.get();
      return;
    }
  }
  auto help = std::make_unique<Command>(CommandSpec{
      .use = "help [command]",
      .short_help = "Help about any command",
      .long_help = "Help provides help for any command in the application.\nSimply type " + Name() +
                   " help [path to command] for full details.",
      .run = [](Command& cmd, const std::vector<std::string>& args) -> clierror::Status {
        // An unknown topic fails like the unknown command it names.
        auto found = cmd.Root().Find(args);
        if (!found) return Fail(found.error());
        Command* topic = found->first;
        topic->EnsureHelpFlag();
        topic->EnsureVersionFlag();
        return topic->Help();
      },
  });
  help_command_ = &AddCommand(std::move(help));
}

void Command::EnsureHelpFlag() {
  if (LookupFlag("help")) return;
  // Gives up the one-letter form, not the flag, when -h already belongs to another flag.
  char shorthand = LookupShorthand('h') ? '\0' : 'h';
  flags_.Bool("help", shorthand, false, "help for " + Name());
}

void Command::EnsureVersionFlag() {
  // Commands without a version get no flag, so --version is an unknown flag there unless one is
  // defined elsewhere.
  if (def_.version.empty() || LookupFlag("version")) return;
  char shorthand = LookupShorthand('v') ? '\0' : 'v';
  flags_.Bool("version", shorthand, false, "version for " + Name());
}

// Matches the exact name or an alias, with regard to case. Children are tried in the order they
// were added, so the first match wins if two share a word.
Command* Command::FindChild(std::string_view word) const {
  for (const auto& c : children_) {
    if (c->Name() == word) return c.get();
    const auto& aliases = c->def_.aliases;
    if (std::find(aliases.begin(), aliases.end(), word) != aliases.end()) return c.get();
  }
  return nullptr;
}

// Walks down one sub-command at a time and removes only the words that named commands. With a
// persistent root flag --target that takes a value, {"--target", "x", "auth", "login"} ends at
// login with {"--target", "x"} left for ParseFlags.
clierror::Result<std::pair<Command*, std::vector<std::string>>> Command::Find(
    const std::vector<std::string>& args) {
  Command* cmd = this;
  std::vector<std::string> rest = args;
  for (;;) {
    std::optional<size_t> at = FirstCommandWord(*cmd, rest);
    if (!at) break;
    Command* next = cmd->FindChild(rest[*at]);
    if (!next) break;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*at));
    cmd = next;
  }
  // Without a rule of its own, only the root of a tree refuses a word that names nothing.
  if (!cmd->def_.args && !cmd->parent_ && cmd->HasSubCommands()) {
    if (std::optional<size_t> at = FirstCommandWord(*cmd, rest)) {
      return Fail(UnknownCommandError(*cmd, rest[*at]));
    }
  }
  return std::pair{cmd, std::move(rest)};
}

clierror::Error Command::UnknownFlagError(const std::string& text) const {
  // Long and one-letter flags alike: the fix names the help that lists this command's flags.
  return clierror::New(text, {clierror::WithSuggestion("Run '" + CommandPath() +
                                                       " --help' to see available commands and "
                                                       "flags.")});
}

// Sets flags from left to right and returns the other words in order. Flags set before a failing
// word keep their new values, because nothing is rolled back.
clierror::Result<std::vector<std::string>> Command::ParseFlags(
    const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // An empty word and a lone "-", which often stands for standard input, are positional.
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s == "--") {
      // After "--" all remaining words are positional, even those that look like flags.
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        args.end());
      break;
    }
    if (s[1] == '-') {
      std::string_view name = std::string_view(s).substr(2);
      // The name has at least one character here, since a bare "--" was handled above.
      if (name[0] == '-' || name[0] == '=') return Fail(Plain("bad flag syntax: " + s));
      size_t eq = name.find('=');
      std::string_view flag_name = name.substr(0, eq);
      Flag* f = LookupFlag(flag_name);
      if (!f) return Fail(UnknownFlagError("unknown flag: --" + std::string(flag_name)));
      std::string value;
      if (eq != std::string_view::npos) {
        // "--name=" gives an empty value, which differs from a missing one.
        value = name.substr(eq + 1);
      } else if (!f->TakesValue()) {
        // A flag without a value never takes the next word: in "--yes false", yes is set to true
        // and false stays positional. Only "--yes=false" passes it.
        value = "true";
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like, even when it starts with a dash.
        value = args[++i];
      } else {
        return Fail(Plain("flag needs an argument: " + s));
      }
      if (auto st = SetFlag(*f, value); !st) return Fail(st.error());
      continue;
    }
    std::string_view shorthands = std::string_view(s).substr(1);
    // Reads a group letter by letter until a flag takes the rest as its value. If y takes no value
    // and t does, "-yt5" sets y to true and t to "5".
    while (!shorthands.empty()) {
      char c = shorthands[0];
      Flag* f = LookupShorthand(c);
      if (!f) {
        return Fail(UnknownFlagError("unknown shorthand flag: " + QuoteChar(c) + " in -" +
                                     std::string(shorthands)));
      }
      std::string value;
      // "-t=5" gives "5" without the equals sign. This comes before the check for flags without a
      // value, so "-y=false" works too.
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
        shorthands = {};
      } else if (!f->TakesValue()) {
        value = "true";
        shorthands.remove_prefix(1);
      } else if (shorthands.size() > 1) {
        value = shorthands.substr(1);
        shorthands = {};
      } else if (i + 1 < args.size()) {
        value = args[++i];
        shorthands = {};
      } else {
        return Fail(
            Plain("flag needs an argument: " + QuoteChar(c) + " in -" + std::string(shorthands)));
      }
      if (auto st = SetFlag(*f, value); !st) return Fail(st.error());
    }
  }
  return positional;
}

// A group fails when two or more of its flags were set on this command line or otherwise changed.
// Only the first failing group is reported.
clierror::Status Command::CheckExclusiveGroups() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& names : exclusive_groups_)
    groups.emplace_back(platform::Join(names, " "), names);
  // Sorted by their joined names, so which group is reported does not depend on the order of
  // registration.
  std::sort(groups.begin(), groups.end());
  for (const auto& [joined, names] : groups) {
    std::vector<std::string> set;
    for (const std::string& n : names) {
      if (Changed(n)) set.push_back(n);
    }
    if (set.size() < 2) continue;
    std::sort(set.begin(), set.end());
    return Fail(Plain("if any flags in the group [" + joined +
                      "] are set none of the others can be; [" + platform::Join(set, " ") +
                      "] were all set"));
  }
  return {};
}

clierror::Status Command::ExecuteFound(const std::vector<std::string>& args) {
  EnsureHelpFlag();
  EnsureVersionFlag();
  // Parsing comes before the help check, so a bad flag fails even when --help is also given.
  clierror::Result<std::vector<std::string>> positional = ParseFlags(args);
  if (!positional) return Fail(positional.error());

  const Flag* help = LookupFlag("help");
  // Help comes before the argument rule, so "--help" works with the wrong number of arguments. The
  // type is checked first because a program may define its own "help" flag of another type.
  if (help && help->type() == FlagType::kBool && std::get<bool>(help->value())) {
    // Help that cannot be written is no failure of the command the user asked about.
    (void)Help();
    return {};
  }
  if (!def_.version.empty()) {
    const Flag* version = LookupFlag("version");
    if (version && version->type() == FlagType::kBool && std::get<bool>(version->value())) {
      std::ostream* out = Streams().out;
      if (out) *out << Name() << " version " << def_.version << '\n';
      return {};
    }
  }

  // The conditional yields a temporary copy of the rule, and binding it to a const reference keeps
  // that copy alive to the end of the function.
  const ArgsRule& rule = def_.args ? def_.args : ArbitraryArgs();
  if (auto st = rule(*this, *positional); !st) return st;

  // A command that only groups others prints its help and succeeds, without running hooks or
  // checking exclusive flags.
  if (!Runnable()) {
    (void)Help();
    return {};
  }

  // Only the nearest persistent hook runs, starting with this command's own; hooks further up are
  // not chained. It is given the command being run, not the one that defined it.
  for (const Command* c = this; c; c = c->parent_) {
    if (c->def_.persistent_pre_run) {
      if (auto st = c->def_.persistent_pre_run(*this, *positional); !st) return st;
      break;
    }
  }
  if (def_.pre_run) {
    if (auto st = def_.pre_run(*this, *positional); !st) return st;
  }
  // Comes after the hooks, so flags they change count as well, and any effect they had remains
  // when a conflict is reported.
  if (auto st = CheckExclusiveGroups(); !st) return st;
  return def_.run(*this, *positional);
}

namespace {

// Every command gets its help flag (and version flag) before the command line is read, so that
// finding the sub-command already knows they take no value.
void EnsureDefaultFlags(Command& cmd) {
  cmd.EnsureHelpFlag();
  cmd.EnsureVersionFlag();
  for (Command* child : cmd.Commands()) EnsureDefaultFlags(*child);
}

}  // namespace

clierror::Status Command::Execute(const std::vector<std::string>& args) {
  // A command line is always read from the top of the tree.
  if (parent_) return Root().Execute(args);
  // A shell asking what may follow is answered from the tree; no command runs.
  if (IsCompletionRequest(args)) {
    std::ostream* out = Streams().out;
    if (!out) return {};
    return AnswerCompletionRequest(*this, args, *out);
  }
  // The help command must exist before the default flags are added, so that it gets its own
  // --help, and before Find, so that the word "help" is recognised.
  EnsureHelpCommand();
  EnsureDefaultFlags(*this);
  auto found = Find(args);
  if (!found) return Fail(found.error());
  return found->first->ExecuteFound(found->second);
}

// Offers available sub-commands in name order. A name qualifies if it is at most two edits away or
// starts with what was typed, ignoring ASCII case; the prefix rule catches short beginnings such
// as "comp" for "completion", which is six edits away.
std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view typed) {
  std::vector<std::string> out;
  std::string typed_lower = platform::AsciiLower(typed);
  for (const Command* c : cmd.SortedCommands()) {
    if (!c->IsAvailableCommand()) continue;
    std::string name = c->Name();
    if (EditDistance(typed, name) <= 2 || platform::AsciiLower(name).starts_with(typed_lower)) {
      out.push_back(name);
    }
  }
  return out;
}

// Adds the suggestion block only when something is close, with one name to a line after a tab;
// otherwise the text is the single sentence with no line break at its end.
clierror::Error UnknownCommandError(const Command& cmd, std::string_view word) {
  std::string text =
      "unknown command " + platform::Quote(word) + " for " + platform::Quote(cmd.CommandPath());
  std::vector<std::string> close = SuggestionsFor(cmd, word);
  if (!close.empty()) {
    text += "\n\nDid you mean this?\n";
    for (const std::string& name : close) text += "\t" + name + "\n";
  }
  return Plain(std::move(text));
}

}  // namespace velkorin::cli
