// The start-up tables of the gettext adapter: its own compiled patterns, built once at
// start-up (Register's init) or on first use. The patterns the formats share are in
// frameworks/startup.h.
#pragma once

#include <re2/re2.h>

#include <vector>

#include "clierror/error.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks::gettext {

/// The patterns of the gettext adapter, in the order they are built. Patterns follow RE2
/// syntax with leftmost-first matching (\s, \d, \w and \b are ASCII classes).
struct GettextTables {
  GettextTables();
  GettextTables(const GettextTables&) = delete;
  GettextTables& operator=(const GettextTables&) = delete;

  /// The patterns in build order, for the start-up check.
  std::vector<NamedPattern> Patterns() const;

  /// Named placeholders of gettext values.
  RE2 po_named_placeholder_pattern;
};

/// Builds the tables (if not yet built) and reports the first pattern that failed to compile.
clierror::Status InitTables();

/// The tables, built on first use (aborts like TablesOnce::Tables when a pattern does not
/// compile).
const GettextTables& Tables();

}  // namespace velkorin::frameworks::gettext
