// The package start-up of the adapters: every regular expression the adapters share is compiled
// here, once, in a fixed order, together with the package's lookup sets.
//
// main calls Init() once before any command runs; a failure stops the program. Code that runs
// without main (tests, benchmarks) may call Tables() directly: the tables are built on first use
// either way, exactly once and thread-safely, and are read-only afterwards.
#pragma once

#include <re2/re2.h>

#include <set>
#include <string>

#include "clierror/error.h"

namespace velkorin::frameworks {

/// The compiled patterns and fixed sets of the package, in the order they are built. Patterns
/// follow RE2 syntax with leftmost-first matching (\s, \d, \w and \b are ASCII classes).
///
/// The Apple adapter's patterns (positions 4 to 19, 22, 35 and 36) are added at their
/// positions when that adapter is built.
struct PackageTables {
  PackageTables();
  PackageTables(const PackageTables&) = delete;
  PackageTables& operator=(const PackageTables&) = delete;

  // Step 1: patterns 1 to 3.
  /// 1. Items of an existing Android string-array.
  RE2 android_item_pattern;
  /// 2. Indent of new Android resource elements.
  RE2 android_resource_indent_pattern;
  /// 3. Indent of new Android items.
  RE2 android_item_indent_pattern;

  // Step 2.
  /// The 18 tag names an Android string value keeps as markup (exact letter case).
  std::set<std::string, std::less<>> android_inline_tags;

  // Step 3: patterns 4 to 19 belong to the Apple adapter (added with it).

  // Step 4.
  /// The 28 XLIFF inline-tag attribute names the Apple adapter keeps (exact letter case).
  std::set<std::string, std::less<>> xliff_inline_attributes;

  // Step 5: the set of plural forms already reported as dropped lives in plural_filter.cc.

  // Step 6: patterns 20 to 36 (22, 35 and 36 belong to the Apple adapter).
  /// 20. An ICU plural, select or selectordinal argument (behind HasICUFormat).
  RE2 icu_message_pattern;
  /// 21. printf placeholders of Android values.
  RE2 android_printf_pattern;
  /// 23. Template placeholders of go-i18n values.
  RE2 go_i18n_template_pattern;
  /// 24. printf placeholders of go-i18n and gettext values.
  RE2 printf_placeholder_pattern;
  /// 25. Interpolation placeholders of i18next values.
  RE2 i18next_interpolation_pattern;
  /// 26. Nested-translation references of i18next values.
  RE2 i18next_nesting_pattern;
  /// 27. Placeholders of Flutter values.
  RE2 flutter_placeholder_pattern;
  /// 28. Named placeholders of gettext values.
  RE2 po_named_placeholder_pattern;
  /// 29. xliff:g placeholders of Android values.
  RE2 xliff_g_pattern;
  /// 30. The id attribute of an xliff:g element.
  RE2 xliff_id_pattern;
  /// 31. The example attribute of an xliff:g element.
  RE2 xliff_example_pattern;
  /// 32. A directory or file stem named like a language.
  RE2 language_dir_pattern;
  /// 33. The key at the start of a JSON line.
  RE2 json_key_line_pattern;
  /// 34. An entry id on a line of a go-i18n file.
  RE2 go_i18n_id_line_pattern;

  // Step 7.
  /// The nine ICU words never taken as Flutter placeholder names (exact letter case).
  std::set<std::string, std::less<>> icu_placeholder_keywords;

  // Step 8.
  /// 37. Language codes allowed in file paths.
  RE2 language_path_pattern;
};

/// Builds the package tables (if not yet built) and reports the first pattern that failed to
/// compile. Called by Init (registry.h) before the formats' own start-up.
clierror::Status InitTables();

/// The package tables, built on first use. Aborts the process with a message on standard error
/// when a pattern does not compile (main has already stopped in that case).
const PackageTables& Tables();

}  // namespace velkorin::frameworks
