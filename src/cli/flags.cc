/*
 * Converts flag values between command-line text and typed storage, and lays flags out as the
 * two-column list of usage texts. A flag's type is the variant alternative its default was built
 * with, and parsing, printing and the zero test all switch on it. FlagSet builds flags through one
 * checked entry point, keeps ownership and hands out references or pointers. Set changes the value
 * and the changed mark together; Reset undoes both.
 */
#include "cli/flags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/strings.h"

namespace velkorin::cli {

namespace {

clierror::Error SyntaxError(std::string_view text) {
  return clierror::Plain("parsing " + platform::Quote(text) + ": invalid syntax");
}

// The spellings of a boolean that a command line may give.
std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  // Spellings match exactly, so a mixed form such as "tRUE" matches neither table and comes back
  // as nullopt rather than as false.
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  for (std::string_view f : kFalse) {
    if (text == f) return false;
  }
  return std::nullopt;
}

// Plain decimal digits only: a base prefix (0x, 0o, 0b), a sign, blanks or digit separators
// are refused, so "010" is ten and never eight.
clierror::Result<uint64_t> ParseUint(std::string_view text) {
  // Without this check an empty text would skip the loop and parse as 0.
  if (text.empty()) return clierror::Fail(SyntaxError(text));
  uint64_t value = 0;
  for (char c : text) {
    // Characters are judged from left to right and the first fault decides the error: twenty nines
    // followed by "x" report a value out of range, not a syntax error.
    if (c < '0' || c > '9') return clierror::Fail(SyntaxError(text));
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 the digit 5 gives a limit of 1844674407370955161 and passes, reaching
    // UINT64_MAX; the digit 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return clierror::Fail(
          clierror::Plain("parsing " + platform::Quote(text) + ": value out of range"));
    }
    value = value * 10 + digit;
  }
  return value;
}

std::string ListText(const std::vector<std::string>& items) {
  return "[" + platform::Join(items, ",") + "]";
}

// The case numbers are positions in Flag::Value, so reordering its alternatives means changing
// them here; the list is the default branch.
std::string ValueToText(const Flag::Value& v) {
  switch (v.index()) {
    case 0:
      return std::get<bool>(v) ? "true" : "false";
    case 1:
      return std::get<std::string>(v);
    case 2:
      return std::to_string(std::get<uint64_t>(v));
    default:
      return ListText(std::get<std::vector<std::string>>(v));
  }
}

[[noreturn]] void Redeclared(std::string_view what) {
  // A string_view need not end in a null byte, so its length is passed as the precision.
  std::fprintf(stderr, "cli: flag %.*s declared twice\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

}  // namespace

// Members are initialised in their declaration order, so default_ takes its copy before value_
// moves the parameter away. Swapping the two declarations would leave default_ built from a
// moved-from value.
Flag::Flag(std::string name, char shorthand, std::string usage, Value default_value)
    : name_(std::move(name)),
      shorthand_(shorthand),
      usage_(std::move(usage)),
      default_(default_value),
      value_(std::move(default_value)) {}

// Works only while FlagType and the alternatives of Value stand in the same order.
FlagType Flag::type() const { return static_cast<FlagType>(value_.index()); }

std::string_view Flag::TypeName() const {
  switch (type()) {
    case FlagType::kBool:
      return "";
    case FlagType::kString:
      return "string";
    case FlagType::kUint:
      return "uint";
    case FlagType::kStringList:
      return "strings";
  }
  return "";
}

std::string Flag::ValueText() const { return ValueToText(value_); }
std::string Flag::DefaultText() const { return ValueToText(default_); }

bool Flag::DefaultIsZero() const {
  switch (type()) {
    case FlagType::kBool:
      return !std::get<bool>(default_);
    case FlagType::kString:
      return std::get<std::string>(default_).empty();
    case FlagType::kUint:
      return std::get<uint64_t>(default_) == 0;
    case FlagType::kStringList:
      return std::get<std::vector<std::string>>(default_).empty();
  }
  return true;
}

// A text that fails to parse returns before value_ and changed_ are touched, so the earlier state
// survives the error.
clierror::Status Flag::Set(std::string_view text) {
  switch (type()) {
    case FlagType::kBool: {
      std::optional<bool> b = ParseBool(text);
      if (!b) return clierror::Fail(SyntaxError(text));
      value_ = *b;
      break;
    }
    case FlagType::kString:
      value_ = std::string(text);
      break;
    case FlagType::kUint: {
      clierror::Result<uint64_t> n = ParseUint(text);
      if (!n) return clierror::Fail(n.error());
      value_ = *n;
      break;
    }
    case FlagType::kStringList: {
      std::vector<std::string> items = platform::Split(text, ',');
      // An empty text means no items, whatever Split makes of it, so a first use with "" empties
      // the list.
      if (text.empty()) items.clear();
      auto& list = std::get<std::vector<std::string>>(value_);
      // The first use on a command line replaces the default; later uses add to it.
      if (!changed_) list.clear();
      // With default [x], "a,b" gives [a,b] and a following "c" gives [a,b,c].
      list.insert(list.end(), items.begin(), items.end());
      break;
    }
  }
  changed_ = true;
  return {};
}

void Flag::Reset() {
  value_ = default_;
  // Clearing the mark also makes the next Set of a list replace the default again.
  changed_ = false;
}

// Both checks come before the insertion, and Redeclared does not return.
Flag& FlagSet::Add(std::unique_ptr<Flag> flag) {
  if (Lookup(flag->name())) Redeclared("--" + flag->name());
  if (flag->shorthand() != '\0' && LookupShorthand(flag->shorthand())) {
    Redeclared(std::string("-") + flag->shorthand());
  }
  // Growth of the vector moves the pointers, not the flags, so references returned earlier stay
  // valid.
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::Bool(std::string name, char shorthand, bool default_value, std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), shorthand, std::move(usage), default_value));
}

Flag& FlagSet::String(std::string name, char shorthand, std::string default_value,
                      std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), shorthand, std::move(usage),
                                    Flag::Value(std::move(default_value))));
}

Flag& FlagSet::Uint(std::string name, char shorthand, uint64_t default_value, std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), shorthand, std::move(usage),
                                    Flag::Value(default_value)));
}

Flag& FlagSet::StringList(std::string name, char shorthand, std::vector<std::string> default_value,
                          std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), shorthand, std::move(usage),
                                    Flag::Value(std::move(default_value))));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name() == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char shorthand) const {
  // Without this check, '\0' would find the first flag that has no shorthand.
  if (shorthand == '\0') return nullptr;
  for (const auto& f : flags_) {
    if (f->shorthand() == shorthand) return f.get();
  }
  return nullptr;
}

std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> all;
  all.reserve(flags_.size());
  for (const auto& f : flags_) all.push_back(f.get());
  return all;
}

// Works in two passes, since the help column is known only once all left columns have been
// measured.
std::string FlagUsages(const std::vector<Flag*>& flags) {
  struct Line {
    std::string left;
    std::string help;
  };
  std::vector<Line> lines;
  size_t widest = 0;
  for (const Flag* f : flags) {
    // Skipped before measuring, so a long hidden name does not widen the column.
    if (f->hidden()) continue;
    Line line;
    if (f->shorthand() != '\0') {
      line.left = std::string("  -") + f->shorthand() + ", --" + f->name();
    } else {
      // Six blanks take the place of "  -y, ", which lines up the long names.
      line.left = "      --" + f->name();
    }
    if (!f->TypeName().empty()) {
      line.left += ' ';
      line.left += f->TypeName();
    }
    widest = std::max(widest, line.left.size());
    line.help = f->usage();
    if (!f->DefaultIsZero()) {
      line.help += " (default ";
      line.help +=
          f->type() == FlagType::kString ? platform::Quote(f->DefaultText()) : f->DefaultText();
      line.help += ')';
    }
    lines.push_back(std::move(line));
  }
  size_t column = widest + 3;
  std::string continuation = "\n" + std::string(column, ' ');
  std::string out;
  for (const Line& line : lines) {
    out += line.left;
    // The column exceeds the widest left part by three, so this subtraction cannot wrap and leaves
    // at least three blanks.
    out.append(column - line.left.size(), ' ');
    for (char c : line.help) {
      if (c == '\n') {
        out += continuation;
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace velkorin::cli
