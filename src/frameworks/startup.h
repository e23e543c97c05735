// The start-up tables of the adapters: the regular expressions and fixed sets that several
// formats share are compiled here, and every format builds its own tables (its folder's
// tables.h) with the same helper.
//
// main calls Init() (registry.h) once before any command runs: the shared tables first, then each
// format's in registration order; a failure stops the program. Code that runs without main
// (tests, benchmarks) may call the tables directly: each is built on first use either way,
// exactly once and thread-safely, and is read-only afterwards.
#pragma once

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clierror/error.h"

namespace velkorin::frameworks {

/// A compiled pattern of a tables struct and the name its start-up error gives.
struct NamedPattern {
  const char* name;
  const RE2* pattern;
};

/// The options of every table pattern: a failure is reported by the start-up, not logged.
RE2::Options TablePatternOptions();

/// The start-up error of the first pattern in `patterns` that did not compile: "failed to compile
/// pattern <name> <pattern>: <cause>"; none when all compiled.
std::optional<clierror::Error> FirstPatternError(const std::vector<NamedPattern>& patterns);

/// A tables struct built once, on first use and thread-safely. `T` compiles its patterns in its
/// default constructor and lists them, in build order, with `std::vector<NamedPattern>
/// Patterns() const`.
template <typename T>
class TablesOnce {
 public:
  /// Builds the tables (if not yet built) and reports the first pattern that failed to compile.
  static clierror::Status Init() {
    const Built& built = Get();
    if (built.error) return clierror::Fail(*built.error);
    return {};
  }

  /// The tables. Aborts the process with the start-up error on standard error when a pattern
  /// did not compile (main has already stopped in that case).
  static const T& Tables() {
    const Built& built = Get();
    if (!built.tables) {
      std::fprintf(stderr, "%s\n", built.error->Text().c_str());
      std::abort();
    }
    return *built.tables;
  }

 private:
  struct Built {
    std::unique_ptr<T> tables;
    std::optional<clierror::Error> error;
  };

  static const Built& Get() {
    static const Built built = [] {
      Built b;
      b.tables = std::make_unique<T>();
      b.error = FirstPatternError(b.tables->Patterns());
      if (b.error) b.tables.reset();
      return b;
    }();
    return built;
  }
};

/// The patterns and fixed sets that several formats share. Patterns follow RE2 syntax with
/// leftmost-first matching (\s, \d, \w and \b are ASCII classes).
struct PackageTables {
  PackageTables();
  PackageTables(const PackageTables&) = delete;
  PackageTables& operator=(const PackageTables&) = delete;

  /// The patterns in build order, for the start-up check.
  std::vector<NamedPattern> Patterns() const;

  /// The 28 XLIFF inline-tag attribute names the Apple adapter keeps (exact letter case).
  std::set<std::string, std::less<>> xliff_inline_attributes;
  /// An ICU plural, select or selectordinal argument (behind HasICUFormat).
  RE2 icu_message_pattern;
  /// printf placeholders of go-i18n and gettext values.
  RE2 printf_placeholder_pattern;
  /// A directory or file stem named like a language.
  RE2 language_dir_pattern;
  /// The key at the start of a JSON line.
  RE2 json_key_line_pattern;
  /// Language codes allowed in file paths.
  RE2 language_path_pattern;
};

/// Builds the shared tables (if not yet built) and reports the first pattern that failed to
/// compile. Called by Init (registry.h) before the formats' own start-up.
clierror::Status InitTables();

/// The shared tables, built on first use (aborts like TablesOnce::Tables).
const PackageTables& Tables();

/// Calls `fn(whole, first_group)` for each match of `re` in `text`, from left to right (an empty
/// match moves on by one byte), as the table patterns are searched for placeholders.
template <typename Fn>
void ForEachMatch(const RE2& re, std::string_view text, Fn&& fn) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
    fn(std::string_view(groups[0].data(), groups[0].size()),
       std::string_view(groups[1].data(), groups[1].size()));
    const size_t end = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
    pos = groups[0].empty() ? end + 1 : end;
  }
}

}  // namespace velkorin::frameworks
