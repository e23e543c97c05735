// The start-up tables of the go-i18n adapter: its own compiled patterns, built once at
// start-up (Register's init) or on first use. The patterns the formats share are in
// frameworks/startup.h.
#pragma once

#include <re2/re2.h>

#include <vector>

#include "clierror/error.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks::goi18n {

/// The patterns of the go-i18n adapter, in the order they are built. Patterns follow RE2
/// syntax with leftmost-first matching (\s, \d, \w and \b are ASCII classes).
struct GoI18nTables {
  GoI18nTables();
  GoI18nTables(const GoI18nTables&) = delete;
  GoI18nTables& operator=(const GoI18nTables&) = delete;

  /// The patterns in build order, for the start-up check.
  std::vector<NamedPattern> Patterns() const;

  /// Template placeholders of go-i18n values.
  RE2 go_i18n_template_pattern;
  /// An entry id on a line of a go-i18n file.
  RE2 go_i18n_id_line_pattern;
};

/// Builds the tables (if not yet built) and reports the first pattern that failed to compile.
clierror::Status InitTables();

/// The tables, built on first use (aborts like TablesOnce::Tables when a pattern does not
/// compile).
const GoI18nTables& Tables();

}  // namespace velkorin::frameworks::goi18n
