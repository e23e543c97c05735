// The start-up tables of the Flutter adapter: its own compiled patterns and fixed sets, built once
// at start-up (Register's init) or on first use. The patterns the formats share are in
// frameworks/startup.h.
#pragma once

#include <re2/re2.h>

#include <set>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks::flutter {

/// The patterns and fixed sets of the Flutter adapter, in the order they are built. Patterns follow
/// RE2 syntax with leftmost-first matching (\s, \d, \w and \b are ASCII classes).
struct FlutterTables {
  FlutterTables();
  FlutterTables(const FlutterTables&) = delete;
  FlutterTables& operator=(const FlutterTables&) = delete;

  /// The patterns in build order, for the start-up check.
  std::vector<NamedPattern> Patterns() const;

  /// Placeholders of Flutter values.
  RE2 flutter_placeholder_pattern;
  /// The nine ICU words never taken as Flutter placeholder names (exact letter case).
  std::set<std::string, std::less<>> icu_placeholder_keywords;
};

/// Builds the tables (if not yet built) and reports the first pattern that failed to compile.
clierror::Status InitTables();

/// The tables, built on first use (aborts like TablesOnce::Tables when a pattern does not
/// compile).
const FlutterTables& Tables();

}  // namespace velkorin::frameworks::flutter
