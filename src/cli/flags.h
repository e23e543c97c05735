// Typed command-line flags: each has a long name, an optional one-letter shorthand, a help text,
// a default and its current value. Values are parsed from text (the form they take on a command
// line) and reported back as text (the form usage lists and scripts see).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clierror/error.h"

namespace velkorin::cli {

/// The kinds of value a flag holds.
enum class FlagType {
  kBool,        ///< true/false; given alone it means true ("--yes"), or "--yes=false"
  kString,      ///< any text
  kUint,        ///< an unsigned 64-bit integer, written in plain decimal digits
  kStringList,  ///< comma-separated texts; repeating the flag appends
};

/// One flag of a command: its names, help, default and current value.
class Flag {
 public:
  /// The value of each type, in FlagType order.
  using Value = std::variant<bool, std::string, uint64_t, std::vector<std::string>>;

  /// A flag whose type is that of `default_value`; `shorthand` '\0' means none.
  Flag(std::string name, char shorthand, std::string usage, Value default_value);

  /// The long name, written "--name" on a command line.
  const std::string& name() const { return name_; }
  /// The one-letter form, or '\0' when the flag has none.
  char shorthand() const { return shorthand_; }
  /// The help text of usage lists.
  const std::string& usage() const { return usage_; }
  /// The value's type, fixed by the default.
  FlagType type() const;
  /// Whether the flag is left out of usage lists (it still parses).
  bool hidden() const { return hidden_; }
  /// Hides the flag from usage lists (completion scripts still see it, marked hidden).
  void set_hidden(bool hidden) { hidden_ = hidden; }
  /// Whether the command line set the flag (whatever the value, also the default one).
  bool changed() const { return changed_; }

  /// The type word of usage lists: "" for booleans, "string", "uint", "strings".
  std::string_view TypeName() const;
  /// Whether the flag needs a value after it (every type but booleans).
  bool TakesValue() const { return type() != FlagType::kBool; }

  /// The current value as text: "true"/"false", the string, decimal digits, "[a,b]".
  std::string ValueText() const;
  /// The default value as text, in the same form.
  std::string DefaultText() const;
  /// Whether the default is the type's zero value (false, "", 0, empty list).
  bool DefaultIsZero() const;

  /// Parses `text` into the value and marks the flag changed. The error text is the cause only
  /// (`parsing "x": invalid syntax`); the parser adds which flag and argument were wrong.
  clierror::Status Set(std::string_view text);
  /// Puts the default value back and clears `changed`.
  void Reset();

  /// The current value; its alternative matches type().
  const Value& value() const { return value_; }

 private:
  std::string name_;
  char shorthand_;
  std::string usage_;
  Value default_;
  Value value_;
  bool hidden_ = false;
  bool changed_ = false;
};

/// The flags one command declares, in declaration order. Flags live as long as the set, at
/// stable addresses.
class FlagSet {
 public:
  /// Declares a boolean flag. In every Declare call, a name or shorthand declared twice in one
  /// set is a programming error and stops the program with a message naming it.
  Flag& Bool(std::string name, char shorthand, bool default_value, std::string usage);
  /// Declares a text flag.
  Flag& String(std::string name, char shorthand, std::string default_value, std::string usage);
  /// Declares an unsigned integer flag (plain decimal digits on the command line).
  Flag& Uint(std::string name, char shorthand, uint64_t default_value, std::string usage);
  /// Declares a list flag (comma-separated; each use adds to the list).
  Flag& StringList(std::string name, char shorthand, std::vector<std::string> default_value,
                   std::string usage);

  /// The flag of that long name, or null.
  Flag* Lookup(std::string_view name) const;
  /// The flag of that shorthand, or null.
  Flag* LookupShorthand(char shorthand) const;
  /// Every flag, in declaration order.
  std::vector<Flag*> All() const;
  /// Whether no flag was declared.
  bool Empty() const { return flags_.empty(); }

 private:
  Flag& Add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

/// The two-column flag list of usage texts, one line per visible flag, in the order given:
///   "  -y, --yes          Skip confirmation prompts"
///   "      --target string   ..." (the type word after the long name)
/// The help column starts three blanks after the longest left column; a non-zero default is
/// appended as ` (default "x")` for strings and ` (default x)` otherwise; line breaks inside a
/// help text continue at the help column. Every line ends with a line break.
std::string FlagUsages(const std::vector<Flag*>& flags);

}  // namespace velkorin::cli
