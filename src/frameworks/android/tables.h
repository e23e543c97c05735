// The start-up tables of the Android adapter: its own compiled patterns and fixed sets, built once
// at start-up (Register's init) or on first use. The patterns the formats share are in
// frameworks/startup.h.
#pragma once

#include <re2/re2.h>

#include <set>
#include <string>
#include <vector>

#include "clierror/error.h"
#include "frameworks/startup.h"

namespace velkorin::frameworks::android {

/// The patterns and fixed sets of the Android adapter, in the order they are built. Patterns follow
/// RE2 syntax with leftmost-first matching (\s, \d, \w and \b are ASCII classes).
struct AndroidTables {
  AndroidTables();
  AndroidTables(const AndroidTables&) = delete;
  AndroidTables& operator=(const AndroidTables&) = delete;

  /// The patterns in build order, for the start-up check.
  std::vector<NamedPattern> Patterns() const;

  /// Items of an existing Android string-array.
  RE2 android_item_pattern;
  /// Indent of new Android resource elements.
  RE2 android_resource_indent_pattern;
  /// Indent of new Android items.
  RE2 android_item_indent_pattern;
  /// The 18 tag names an Android string value keeps as markup (exact letter case).
  std::set<std::string, std::less<>> android_inline_tags;
  /// printf placeholders of Android values.
  RE2 android_printf_pattern;
  /// xliff:g placeholders of Android values.
  RE2 xliff_g_pattern;
  /// The id attribute of an xliff:g element.
  RE2 xliff_id_pattern;
  /// The example attribute of an xliff:g element.
  RE2 xliff_example_pattern;
};

/// Builds the tables (if not yet built) and reports the first pattern that failed to compile.
clierror::Status InitTables();

/// The tables, built on first use (aborts like TablesOnce::Tables when a pattern does not
/// compile).
const AndroidTables& Tables();

}  // namespace velkorin::frameworks::android
