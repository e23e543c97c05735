// The start-up tables of the Apple adapter: its own compiled patterns, built once at start-up
// (Register's init) or on first use. The patterns the formats share are in frameworks/startup.h.
#pragma once

#include <re2/re2.h>

#include <vector>

#include "clierror/error.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks::apple {

/// The patterns of the Apple adapter, in the order they are built. Patterns follow RE2 syntax
/// with leftmost-first matching (\s, \d, \w and \b are ASCII classes).
struct AppleTables {
  AppleTables();
  AppleTables(const AppleTables&) = delete;
  AppleTables& operator=(const AppleTables&) = delete;

  /// The patterns in build order, for the start-up check.
  std::vector<NamedPattern> Patterns() const;

  /// printf-style and object placeholders of Apple strings (%@, %1$@, %d, %.2f).
  RE2 apple_placeholder_pattern;
};

/// Builds the tables (if not yet built) and reports the first pattern that failed to compile.
clierror::Status InitTables();

/// The tables, built on first use (aborts like TablesOnce::Tables when a pattern does not
/// compile).
const AppleTables& Tables();

}  // namespace velkorin::frameworks::apple
