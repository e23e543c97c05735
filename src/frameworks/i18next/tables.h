// The start-up tables of the i18next catalogs: its own compiled patterns, built once at
// start-up (Register's init) or on first use. The patterns the formats share are in
// frameworks/startup.h.
#pragma once

#include <re2/re2.h>

#include <vector>

#include "clierror/error.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks::i18next {

/// The patterns of the i18next catalogs, in the order they are built. Patterns follow RE2
/// syntax with leftmost-first matching (\s, \d, \w and \b are ASCII classes).
struct I18nextTables {
  I18nextTables();
  I18nextTables(const I18nextTables&) = delete;
  I18nextTables& operator=(const I18nextTables&) = delete;

  /// The patterns in build order, for the start-up check.
  std::vector<NamedPattern> Patterns() const;

  /// Interpolation placeholders of i18next values.
  RE2 i18next_interpolation_pattern;
  /// Nested-translation references of i18next values.
  RE2 i18next_nesting_pattern;
};

/// Builds the tables (if not yet built) and reports the first pattern that failed to compile.
clierror::Status InitTables();

/// The tables, built on first use (aborts like TablesOnce::Tables when a pattern does not
/// compile).
const I18nextTables& Tables();

}  // namespace velkorin::frameworks::i18next
