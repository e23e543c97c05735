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

  /// A .strings line whose first non-blank characters open a block comment; group 1 the rest.
  RE2 strings_comment_line_pattern;
  /// A whole .strings key-value line; groups 1 and 2 the key and value as written.
  RE2 strings_key_value_line_pattern;
  /// printf-style and object placeholders of Apple strings (%@, %1$@, %d, %.2f).
  RE2 apple_placeholder_pattern;
  /// A member line of a JSON file written with a blank before the colon (Xcode's own style).
  RE2 spaced_colon_member_pattern;
};

/// Builds the tables (if not yet built) and reports the first pattern that failed to compile.
clierror::Status InitTables();

/// The tables, built on first use (aborts like TablesOnce::Tables when a pattern does not
/// compile).
const AppleTables& Tables();

}  // namespace velkorin::frameworks::apple
